#pragma once
// One running updater with windows: the context, the platform pieces behind
// it, and the five windows created in start-up order: the LoaderWindow or
// UpgradeWindow when the product identity chooses one, then always the
// MainWindow, then the port dialog and the version dialog. Every window lives
// as long as the session.

#include <QWidget>

#include <memory>

#include "platform/Platform.h"
#include "ui/FrontEndContext.h"
#include "ui/GuiOptions.h"
#include "ui/GuiServices.h"
#include "ui/WindowSession.h"
#include "ui/WindowSet.h"
#include "qt/LoaderWindow.h"
#include "qt/MainWindow.h"
#include "qt/MessageBoxes.h"
#include "qt/QtWindowThread.h"
#include "qt/Serialsetup.h"
#include "qt/UpgradeWindow.h"
#include "qt/Version.h"

namespace torvane {

// The window thread's queue and the boxes outlive the run that uses them.
struct QtRunParts {
    QtWindowThread thread_;
    QtMessageBoxHost boxHost_;
};

// The windows in Qt.
struct Windows {
    using FrontEndWindow = torvane::FrontEndWindow;
    using MainWindow = TForm1;
    using LoaderWindow = TForm6;
    using UpgradeWindow = TForm5;
    using PortDialog = TForm3;
    using VersionDialog = TForm4;
};

class GuiSession : private QtRunParts, public WindowSession {
public:
    // Precondition: a QApplication exists. Everything the operating system
    // provides comes from `platform`; the settings are taken from their
    // usual place as it is now. Throws what a
    // window's construction throws (a settings type error, a UDP port that
    // cannot be bound); the windows made before are then destroyed again.
    explicit GuiSession(const GuiOptions& options, Platform& platform = HostPlatform());
    // A run that is out stops at its next wait and ends before the windows go.
    ~GuiSession();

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

}  // namespace torvane
