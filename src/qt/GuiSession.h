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
struct QtWindows {
    using FrontEndWindow = torvane::FrontEndWindow;
    using MainWindow = TForm1;
    using LoaderWindow = TForm6;
    using UpgradeWindow = TForm5;
    using PortDialog = TForm3;
    using VersionDialog = TForm4;
};

class GuiSession : private QtRunParts, public KitSession<QtWindows> {
public:
    // Everything the operating system provides comes from `platform`; the
    // settings are taken from their usual place as it is now.
    // Precondition: a QApplication exists.
    explicit GuiSession(const GuiOptions& options, Platform& platform = HostPlatform());
};

}  // namespace torvane
