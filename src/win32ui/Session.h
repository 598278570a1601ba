#pragma once
// One running updater with windows: the context, the platform pieces behind
// it, and the windows created in start-up order: the LoaderWindow or
// UpgradeWindow when the product identity chooses one, then always the
// MainWindow, then the port dialog and the version list. Every window lives
// as long as the session.

#include <memory>

#include "platform/Platform.h"
#include "ui/FrontEndContext.h"
#include "ui/GuiOptions.h"
#include "ui/GuiServices.h"
#include "ui/WindowSession.h"
#include "ui/WindowSet.h"
#include "win32ui/Dialogs.h"
#include "win32ui/Forms.h"
#include "win32ui/MessageBoxes.h"
#include "win32ui/MessageLoop.h"

namespace torvane::win32ui {

// The windows' task queue and the boxes outlive the run that uses them.
struct Win32RunParts {
    TaskWindow thread_;
    Win32MessageBoxHost boxHost_;
};

// The windows in Win32.
struct Windows {
    using FrontEndWindow = win32ui::FrontEndWindow;
    using MainWindow = TForm1;
    using LoaderWindow = TForm6;
    using UpgradeWindow = TForm5;
    using PortDialog = TForm3;
    using VersionDialog = TForm4;
};

class Session : private Win32RunParts, public WindowSession {
public:
    // Everything the operating system provides comes from `platform`; the
    // settings are taken from their usual place as it is now. Throws what a
    // window's construction throws (a settings type error, a UDP port that
    // cannot be bound); the windows made before are then destroyed again.
    explicit Session(const GuiOptions& options, Platform& platform = HostPlatform());
    // A run that is out stops at its next wait and ends before the windows go.
    ~Session();

    // The window that drives the update: the first one made.
    FrontEndWindow& frontWindow() { return windows_.front(); }

    TForm1& mainWindow() { return windows_.main(); }
    TForm6* loaderWindow() { return windows_.loader(); }
    TForm5* upgradeWindow() { return windows_.upgrade(); }
    TForm3& portDialog() { return windows_.portDialog(); }
    TForm4& versionDialog() { return windows_.versionDialog(); }

private:
    WindowSet<Windows> windows_;
};

}  // namespace torvane::win32ui
