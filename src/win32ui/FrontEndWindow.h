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
    // Called once the window has closed for good.
    std::function<void()> onClosed;

protected:
    // The id of the menu entry in `command`; above the ids Windows gives Enter
    // and Escape (IDOK, IDCANCEL), which the windows ignore.
    static constexpr int MenuEntryId = 100;

    HFONT font() const { return font_; }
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
};

}  // namespace torvane::win32ui
