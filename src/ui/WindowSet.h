#pragma once
// The windows of one updater, made in the same order in every window system:
// the window of the front end first (the LoaderWindow or the UpgradeWindow
// when the product identity chooses one), then always the MainWindow (hidden
// when another window drives the update), then the port dialog and the
// version list, which every front-end window is handed. They go in the
// opposite order. `Kit` names a window system's classes: FrontEndWindow and
// the five windows, made as a WindowSession's windows are.

#include <memory>
#include <utility>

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

// A window system's session: the session's core and its windows. A window
// system names its classes in `Kit` and adds its thread's queue and boxes.
template <class Kit>
class KitSession : public WindowSession {
public:
    // The window that drives the update: the first one made.
    typename Kit::FrontEndWindow& frontWindow() { return windows_.front(); }
    typename Kit::MainWindow& mainWindow() { return windows_.main(); }
    typename Kit::LoaderWindow* loaderWindow() { return windows_.loader(); }
    typename Kit::UpgradeWindow* upgradeWindow() { return windows_.upgrade(); }
    typename Kit::PortDialog& portDialog() { return windows_.portDialog(); }
    typename Kit::VersionDialog& versionDialog() { return windows_.versionDialog(); }

protected:
    // Throws what a window's construction throws (a settings type error, a
    // UDP port that cannot be bound); the windows made before are then
    // destroyed again.
    KitSession(const GuiOptions& options, Platform& platform, const WarnUser& warn, WarnUser warnAside,
               WindowThread& thread, MessageBoxHost& boxes)
        : WindowSession(options, platform, warn, std::move(warnAside), thread, boxes), windows_(parts(), options) {}
    // A run that is out stops at its next wait and ends before the windows go.
    ~KitSession() { endRun(); }

private:
    WindowSet<Kit> windows_;
};

}  // namespace torvane
