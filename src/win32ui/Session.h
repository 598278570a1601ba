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
struct Win32Windows {
    using FrontEndWindow = win32ui::FrontEndWindow;
    using MainWindow = TForm1;
    using LoaderWindow = TForm6;
    using UpgradeWindow = TForm5;
    using PortDialog = TForm3;
    using VersionDialog = TForm4;
};

class Session : private Win32RunParts, public KitSession<Win32Windows> {
public:
    // Everything the operating system provides comes from `platform`; the
    // settings are taken from their usual place as it is now.
    explicit Session(const GuiOptions& options, Platform& platform = HostPlatform());
};

}  // namespace torvane::win32ui
