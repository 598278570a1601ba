#include "win32ui/Session.h"

#include <string>

namespace torvane::win32ui {

namespace {

void Warn(const std::string& message) { ShowWarningBox(message); }

}  // namespace

Session::Session(const GuiOptions& options, Platform& platform)
    : WindowSession(options, platform, Warn, Warn, thread_) {
    wireRun(platform, boxHost_, Warn);

    // The window of the front end first, then always the MainWindow (hidden
    // when another window drives the update), then the dialogs.
    if (frontEnd_ == FrontEnd::UpgradeWindow) upgrade_ = std::make_unique<TForm5>(ctx_, services_, options);
    if (frontEnd_ == FrontEnd::LoaderWindow) loader_ = std::make_unique<TForm6>(ctx_, services_, options);
    main_ = std::make_unique<TForm1>(ctx_, services_, options, frontEnd_ == FrontEnd::MainWindow);
    portDialog_ = std::make_unique<TForm3>(ctx_, *portEnumerator_, run_);
    versionDialog_ = std::make_unique<TForm4>(ctx_.images);
    for (FrontEndWindow* w : {static_cast<FrontEndWindow*>(loader_.get()), static_cast<FrontEndWindow*>(upgrade_.get()),
                              static_cast<FrontEndWindow*>(main_.get())})
        if (w != nullptr) w->attachDialogs(portDialog_.get(), versionDialog_.get());
}

Session::~Session() { endRun(); }

FrontEndWindow& Session::frontWindow() {
    if (loader_) return *loader_;
    if (upgrade_) return *upgrade_;
    return *main_;
}

}  // namespace torvane::win32ui
