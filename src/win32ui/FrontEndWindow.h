#pragma once
// What the three front-end windows share in Win32: a fixed-size client area
// at a fixed screen position below a one-entry menu, and what only Win32 can
// do for their controllers (ui/WindowControllers.h), which own the
// behaviour: the run executed inside a click handler, and a close that
// waits for it.

#include <functional>
#include <string>
#include <string_view>

#include "ui/FrontEndContext.h"
#include "ui/GuiServices.h"
#include "ui/WindowControllers.h"
#include "win32ui/Win32Window.h"

namespace torvane::win32ui {

class TForm3;
class TForm4;

class FrontEndWindow : public Window, public WindowSurface {
public:
    // `client` is the client area below the menu; `position` the window's
    // top-left corner on the screen; `menuCaption` the one menu entry.
    FrontEndWindow(FrontEndContext& ctx, GuiServices& services, layout::Size client, layout::Point position,
                   bool maximiseButton, std::string_view menuCaption, std::string_view fontFamily);

    // The dialogs exist only after the front ends (start-up creates them last).
    void attachDialogs(TForm3* portDialog, TForm4* versionDialog);
    // Shows the window as the program shows it: on the screen, active.
    void show();

    // True while an update run executes in this window's start handler.
    bool running() const { return controller().running(); }
    // The window's hint: its caption as construction set it.
    const std::string& hint() const { return hint_; }
    // Whether this window drives the update (the hidden MainWindow does not).
    bool isFrontEnd() const { return controller().drivesUpdate(); }
    // Where the window explains why a run failed; none in a window that was never asked to.
    HWND explanation() const { return explanation_; }
    // Called once the window has closed for good.
    std::function<void()> onClosed;

protected:
    // The id of the menu entry in `command`; above the ids Windows gives Enter
    // and Escape (IDOK, IDCANCEL), which the windows ignore.
    static constexpr int MenuEntryId = 100;

    HFONT font() const { return font_; }

    // The explanation of a window without room for it (layout::Explanation),
    // above `statusBar`, which sits at `statusBarPlace`; callable from the
    // run's thread.
    Explainer explainAbove(HWND statusBar, layout::Rect statusBarPlace);
    // Shows `text` in the read-only edit `label` at `area` (design pixels),
    // wrapped; the window grows by what more the text needs than `area` has
    // (an area without height: all of it, with a gap above and below), and
    // `below` (if any) moves down by that. Empty text hides the label and
    // gives the window its size back. On the window's thread.
    void fitExplanation(HWND label, layout::Rect area, HWND below, std::string_view text);
    // The read-only edit for the explanation: its text can be selected and copied.
    HWND makeExplanation(layout::Rect area, int id);
    virtual FrontEndController& controller() = 0;
    virtual const FrontEndController& controller() const = 0;

    // WindowSurface.
    void setCaption(const std::string& caption) override;
    void setApplicationTitle(const std::string& title) override;
    void showLogo(bool) override {}
    void showPortDialog() override;
    void showVersionDialog(const std::string& caption) override;
    void closeLater() override;
    void showError(const std::string& message) override;

    // A click on control `id` (or the menu entry), with its notification code.
    virtual void command(int id, int code) = 0;
    LRESULT handle(UINT message, WPARAM w, LPARAM l) override;

    FrontEndContext& ctx_;
    GuiServices& services_;
    TForm3* portDialog_ = nullptr;
    TForm4* versionDialog_ = nullptr;

private:
    void close();
    HFONT font_;
    std::string hint_;
    HWND explanation_ = nullptr;
    int grownBy_ = 0;  // for the explanation, in screen pixels; 0 when none shows
};

}  // namespace torvane::win32ui
