#pragma once
// What the three front-end windows share in Qt: a fixed-size client area at
// a fixed screen position below a one-entry menu, and what only Qt can do
// for their controllers (ui/WindowControllers.h), which own the behaviour:
// a close that waits for the run.

#include <QMainWindow>
#include <QString>

#include <string>
#include <string_view>

#include "ui/FrontEndContext.h"
#include "ui/GuiServices.h"
#include "ui/Layouts.h"
#include "ui/WindowControllers.h"

class QAction;
class QLabel;

namespace torvane {

class TForm3;
class TForm4;

class FrontEndWindow : public QMainWindow, public WindowSurface {
    Q_OBJECT
public:
    // `client` is the client area below the menu; `position` the window's
    // top-left corner on the screen.
    FrontEndWindow(FrontEndContext& ctx, GuiServices& services, const char* objectName, QSize client, QPoint position,
                   bool maximiseButton);

    // The dialogs exist only after the front ends (start-up creates them last).
    void attachDialogs(TForm3* portDialog, TForm4* versionDialog);

    QWidget* client() const { return client_; }
    // True from a start until the run has ended.
    bool running() const { return controller().running(); }
    // The window's hint: its caption as construction set it.
    const QString& hint() const { return hint_; }
    // Whether this window drives the update (the hidden MainWindow does not).
    bool isFrontEnd() const { return controller().drivesUpdate(); }
    // The explanation's text above the status bar; none before it was first needed.
    const QLabel* explanation() const { return explanation_; }

signals:
    // The window has closed for good (its close step has run).
    void closed();

protected:
    virtual FrontEndController& controller() = 0;
    virtual const FrontEndController& controller() const = 0;
    // Adds the one menu entry and fixes the window size around client and menu.
    QAction* addMenuEntry(const char* name, std::string_view caption);
    // The explanation of a window without room for it (layout::Explanation),
    // above `statusBar`; callable from the run's thread.
    Explainer explainAbove(QWidget* statusBar);
    // Shows `text` in `label` at `area`, wrapped; the window grows by what
    // more the text needs than `area` has (an area without height: all of
    // it, with a gap above and below), and `below` (if any) moves down by
    // that. Empty text hides the label and gives the window its size back.
    void fitExplanation(QLabel* label, layout::Rect area, QWidget* below, const QString& text);

    // WindowSurface.
    void setCaption(const std::string& caption) override;
    void setApplicationTitle(const std::string& title) override;
    void showLogo(bool) override {}
    void showPortDialog() override;
    void showVersionDialog(const std::string& caption) override;
    void closeLater() override;
    void showError(const std::string& message) override;

    void closeEvent(QCloseEvent* event) override;
    // Enter presses the button that has the keyboard, as in a dialog.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

    FrontEndContext& ctx_;
    GuiServices& services_;
    TForm3* portDialog_ = nullptr;
    TForm4* versionDialog_ = nullptr;

private:
    QWidget* client_;
    QString hint_;
    QLabel* explanation_ = nullptr;
    int grownBy_ = 0;  // for the explanation, 0 when none shows
};

// The application title: the text of the program's task-bar entry.
void SetApplicationTitle(const std::string& title);
QString ApplicationTitle();

}  // namespace torvane
