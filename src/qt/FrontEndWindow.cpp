/*
 * These are the Qt parts shared by the front-end windows. The constructor fixes flags, client
 * size, font and position. addMenuEntry then fixes the outer size around the client and the menu
 * bar. explainAbove and fitExplanation grow and shrink that fixed size to show an explanation
 * above the status bar. The WindowSurface calls show dialogs that are attached after construction,
 * set captions and queue a close. closeEvent asks the subclass's controller whether the close must
 * wait.
 */
#include "qt/FrontEndWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QShowEvent>

#include <string>

#include "qt/MessageBoxes.h"
#include "qt/QtControls.h"
#include "qt/Serialsetup.h"
#include "qt/Version.h"

namespace torvane {

// client_ is a child of the window, so Qt deletes it along with the window.
FrontEndWindow::FrontEndWindow(FrontEndContext& ctx, GuiServices& services, const char* objectName, QSize client,
                               QPoint position, bool maximiseButton)
    : ctx_(ctx), services_(services), client_(new QWidget(this)) {
    setObjectName(QString::fromLatin1(objectName));
    // Fixed single border: the system menu and minimise always, maximise only
    // where the window asks for it (it cannot grow either way).
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    if (maximiseButton) flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    client_->setObjectName(QStringLiteral("client"));
    client_->setFixedSize(client);
    FillBackground(client_, ClBtnFace);
    setCentralWidget(client_);
    // Child widgets that set no font of their own inherit this one.
    setFont(MapFont("MS Sans Serif", -11));
    move(position);
}

void FrontEndWindow::attachDialogs(TForm3* portDialog, TForm4* versionDialog) {
    portDialog_ = portDialog;
    versionDialog_ = versionDialog;
}

// The fixed size is recomputed on each call from the client height plus the menu bar's size hint.
// A 300-pixel client under a 20-pixel menu, for example, gives a window 320 pixels tall.
QAction* FrontEndWindow::addMenuEntry(const char* name, std::string_view caption) {
    QAction* entry = menuBar()->addAction(QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
    entry->setObjectName(QString::fromLatin1(name));
    setFixedSize(client_->width(), client_->height() + menuBar()->sizeHint().height());
    return entry;
}

// The label starts hidden. The returned explainer converts its text when it is called, so the
// caller's string_view need not outlive the call. It captures this, so the window must outlive
// every use of it.
Explainer FrontEndWindow::explainAbove(QWidget* statusBar) {
    using E = layout::Explanation;
    explanation_ = new QLabel(client_);
    explanation_->setObjectName(QStringLiteral("Explanation"));
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    explanation_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The fix may be a command to type: let the user copy it.
    explanation_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    explanation_->hide();
    // The strip keeps the status bar's y from this moment, with zero height and an inset on both
    // sides. It is therefore measured from the layout before any growth, while the status bar
    // itself is moved.
    const layout::Rect strip{E::Inset, statusBar->y(), client_->width() - 2 * E::Inset, 0};
    return [this, statusBar, strip](std::string_view text) {
        Draw(this, [this, statusBar, strip, shown = FromSystemText(text)] {
            fitExplanation(explanation_, strip, statusBar, shown);
        });
    };
}

// grownBy_ holds the growth already applied, so each call applies only the difference. If
// PlaceExplanation reports growth of 40 and then 24, the window grows by 40 and then by -16. Text
// that needs no growth then shrinks the window back by 24.
void FrontEndWindow::fitExplanation(QLabel* label, layout::Rect area, QWidget* below, const QString& text) {
    label->setText(text);
    // Empty text is not measured; a height of 0 lets the placement return the window's own size.
    const int textHeight = text.isEmpty() ? 0 : label->heightForWidth(area.width);
    const auto place = layout::PlaceExplanation(area, textHeight, layout::Explanation::Gap);
    const int grow = place.growth - grownBy_;
    grownBy_ = place.growth;
    // The client and the window both have fixed heights, so both must change by the same amount or
    // the menu and the client would part.
    client_->setFixedHeight(client_->height() + grow);
    setFixedHeight(height() + grow);
    if (below != nullptr) below->move(below->x(), below->y() + grow);
    label->setGeometry(ToQRect(place.text));
    label->setVisible(!text.isEmpty());
}

void FrontEndWindow::setCaption(const std::string& caption) {
    const QString text = QString::fromLatin1(caption.c_str());
    // Only the first caption becomes the hint; later captions change the title alone.
    if (hint_.isEmpty()) hint_ = text;
    setWindowTitle(text);
}

void FrontEndWindow::setApplicationTitle(const std::string& title) { SetApplicationTitle(title); }

void FrontEndWindow::showPortDialog() {
    if (portDialog_ == nullptr) return;
    portDialog_->show();
    portDialog_->raise();
    portDialog_->activateWindow();
}

void FrontEndWindow::showVersionDialog(const std::string& caption) {
    if (versionDialog_ == nullptr) return;
    versionDialog_->setWindowTitle(QString::fromLatin1(caption.c_str()));
    versionDialog_->show();
    versionDialog_->raise();
    versionDialog_->activateWindow();
}

// The close is queued, so it runs from the event loop after the caller returns rather than inside
// the caller's frame.
void FrontEndWindow::closeLater() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void FrontEndWindow::showError(const std::string& message) { ShowErrorBox(QString::fromLocal8Bit(message.c_str())); }

void FrontEndWindow::closeEvent(QCloseEvent* event) {
    // A close the controller says must wait is ignored, so the window stays open. closed() is
    // emitted only for a close that was accepted.
    if (controller().RequestClose() == FrontEndController::Close::Wait) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

void FrontEndWindow::keyPressEvent(QKeyEvent* event) {
    // The buttons are no dialog's, so they take Space but pass Enter up here.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    // Only a focused button that is visible and enabled takes Enter. Every other key, and Enter
    // elsewhere, goes to the base handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && button != nullptr &&
        button->isVisible() && button->isEnabled()) {
        button->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void FrontEndWindow::showEvent(QShowEvent* event) {
    // A window the system restores stays where the user left it.
    if (!event->spontaneous()) KeepOnScreen(this);
    QMainWindow::showEvent(event);
}

// The title's bytes are read as Latin-1, which takes the size explicitly and so does not stop at
// an embedded zero byte.
void SetApplicationTitle(const std::string& title) {
    QCoreApplication::setApplicationName(QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())));
}

// This returns whatever SetApplicationTitle last set.
QString ApplicationTitle() { return QCoreApplication::applicationName(); }

}  // namespace torvane
