#pragma once
// What a front-end window does apart from drawing, once for every window
// system: its set-up, the run guard around its start button, its stop
// button, its menu entry and double-click, and a close during a run. Qt
// (src/qt) and Win32 (src/win32ui) create the controls, hand them to the
// context's presenter, pass their events on to a controller here, and do
// for it only what a window system alone can (WindowSurface).
//
// A run goes out on a thread of its own (ui/WindowRun.h); the window's
// events take the run's world while they touch it. Two rules stay:
//   - a start click while a run is out does nothing (the buttons are hidden
//     or disabled then, but Stop/Abort re-enable them before the run has
//     ended);
//   - a close during a run raises the abort flag, keeps raising it at every
//     wait (one wait of the run swallows a single request), and is put off;
//     the window closes once the run has ended.

#include <functional>
#include <string>
#include <string_view>

#include "shell/SettingsStore.h"
#include "ui/FrontEndContext.h"
#include "ui/GuiOptions.h"
#include "ui/GuiServices.h"

namespace torvane {

class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    // The title bar. The first caption a window gets is also its hint.
    virtual void setCaption(const std::string& caption) = 0;
    // The program's own title (its task-bar entry).
    virtual void setApplicationTitle(const std::string& title) = 0;
    virtual void showLogo(bool shown) = 0;
    // The dialogs, modeless; none may exist yet (start-up makes them last).
    virtual void showPortDialog() = 0;
    virtual void showVersionDialog(const std::string& caption) = 0;
    // Asks for the window's close again from the event loop.
    virtual void closeLater() = 0;
    // A failure of the window's own close step (writing the port setting).
    virtual void showError(const std::string& message) = 0;
};

class FrontEndController {
public:
    FrontEndController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface, BrandIndex brand);
    virtual ~FrontEndController() = default;
    FrontEndController(const FrontEndController&) = delete;
    FrontEndController& operator=(const FrontEndController&) = delete;

    // True from a start until the run has ended and its record is kept.
    bool running() const { return services_.run.running(); }
    // Whether this window drives the update (the hidden MainWindow does not).
    bool drivesUpdate() const { return drivesUpdate_; }

    // The start button: one run unless one is out; it goes out on the run's
    // thread and its record goes to the run log when it has ended. A close
    // asked for during the run follows then.
    void StartClick();
    // The stop button.
    void StopClick();
    // The window's one menu entry.
    virtual void MenuClick() = 0;

    enum class Close {
        Wait,     // a run is under way: it stops at its next wait, the close follows
        Now,      // close the window: its close step has run
        Already,  // it closed before
    };
    // The window is asked to close.
    Close RequestClose();

protected:
    // Remembers the port for the next start, under this window's brand.
    void StorePort();

    FrontEndContext& ctx_;
    GuiServices& services_;
    WindowSurface& surface_;
    bool drivesUpdate_ = true;

private:
    // On the window's thread, once the run has returned.
    void runEnded();
    BrandIndex brand_;
    std::string record_;  // the run's, written on the run's thread
    bool closePending_ = false;
    bool closedForGood_ = false;
};

// The full updater window. Built in every program; only when it drives the
// update is it set up (UDP service, titles, the remembered port).
class MainWindowController : public FrontEndController {
public:
    // The MainWindow's controls must be in the context's presenter.
    // Throws what reading the setting or starting the UDP service throws.
    MainWindowController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface, const GuiOptions& options,
                         bool drivesUpdate);
    // "&Change port": the result and identity lines go, the port dialog shows.
    void MenuClick() override;
    // A double-click on the identity: the images, under the identity and the build stamp.
    void IdentityDoubleClick();

private:
    GuiOptions options_;
};

// The START/STOP window.
class UpgradeWindowController : public FrontEndController {
public:
    // The UpgradeWindow's controls must be in the context's presenter.
    // `showImageCountBar` makes room for the bar that counts the images of
    // sequence mode and shows it.
    UpgradeWindowController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface,
                            const GuiOptions& options, const std::function<void()>& showImageCountBar);
    void MenuClick() override;
};

// The compact window. Why a port cannot be used shows in its bar's place.
class LoaderWindowController : public FrontEndController {
public:
    // The LoaderWindow's controls must be in the context's presenter;
    // `identityLabel` shows the product identity.
    LoaderWindowController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface,
                           const GuiOptions& options, Label& identityLabel);
    // "Change port": the dialog, and the display back in its waiting state.
    void MenuClick() override;
};

}  // namespace torvane
