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
    : KitSession(options, platform, Warn, WarnAside, thread_, boxHost_) {}

}  // namespace torvane
