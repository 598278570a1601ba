#pragma once
// The windows of one updater, made in the same order in every window system:
// the window of the front end first (the LoaderWindow or the UpgradeWindow
// when the product identity chooses one), then always the MainWindow (hidden
// when another window drives the update), then the port dialog and the
// version list, which every front-end window is handed. They go in the
// opposite order. `Kit` names a window system's classes: FrontEndWindow and
// the five windows, made as a WindowSession's windows are.

#include <memory>

#include "ui/WindowSession.h"

namespace torvane {

template <class Kit>
class WindowSet {
public:
    using FrontEndWindow = typename Kit::FrontEndWindow;

    // The session is wired already.
    WindowSet(WindowSession::Parts parts, const GuiOptions& options) {
        if (parts.frontEnd == FrontEnd::UpgradeWindow)
            upgrade_ = std::make_unique<typename Kit::UpgradeWindow>(parts.ctx, parts.services, options);
        if (parts.frontEnd == FrontEnd::LoaderWindow)
            loader_ = std::make_unique<typename Kit::LoaderWindow>(parts.ctx, parts.services, options);
        main_ = std::make_unique<typename Kit::MainWindow>(parts.ctx, parts.services, options,
                                                           parts.frontEnd == FrontEnd::MainWindow);
        portDialog_ = std::make_unique<typename Kit::PortDialog>(parts.ctx, parts.ports, parts.run);
        versionDialog_ = std::make_unique<typename Kit::VersionDialog>(parts.ctx.images);
        for (FrontEndWindow* w : {static_cast<FrontEndWindow*>(loader_.get()),
                                  static_cast<FrontEndWindow*>(upgrade_.get()), static_cast<FrontEndWindow*>(main_.get())})
            if (w != nullptr) w->attachDialogs(portDialog_.get(), versionDialog_.get());
    }

    // The window that drives the update: the first one made.
    FrontEndWindow& front() {
        if (loader_) return *loader_;
        if (upgrade_) return *upgrade_;
        return *main_;
    }
    typename Kit::MainWindow& main() { return *main_; }
    typename Kit::LoaderWindow* loader() { return loader_.get(); }
    typename Kit::UpgradeWindow* upgrade() { return upgrade_.get(); }
    typename Kit::PortDialog& portDialog() { return *portDialog_; }
    typename Kit::VersionDialog& versionDialog() { return *versionDialog_; }

private:
    std::unique_ptr<typename Kit::LoaderWindow> loader_;
    std::unique_ptr<typename Kit::UpgradeWindow> upgrade_;
    std::unique_ptr<typename Kit::MainWindow> main_;
    std::unique_ptr<typename Kit::PortDialog> portDialog_;
    std::unique_ptr<typename Kit::VersionDialog> versionDialog_;
};

}  // namespace torvane
