#include "qt/GuiSession.h"

#include <QMessageBox>

#include <string>

namespace torvane {

namespace {

// Beside the window, not in the way: the runs go on meanwhile.
void WarnAside(const std::string& message) {
    auto* box = new QMessageBox(QMessageBox::Warning, ApplicationTitle(), QString::fromUtf8(message.c_str()),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void Warn(const std::string& message) {
    QMessageBox::warning(nullptr, ApplicationTitle(), QString::fromUtf8(message.c_str()));
}

}  // namespace

GuiSession::GuiSession(const GuiOptions& options, Platform& platform)
    : WindowSession(options, platform, Warn, WarnAside, thread_) {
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

GuiSession::~GuiSession() { endRun(); }

FrontEndWindow& GuiSession::frontWindow() {
    if (loader_) return *loader_;
    if (upgrade_) return *upgrade_;
    return *main_;
}

}  // namespace torvane
