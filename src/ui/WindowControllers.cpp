/*
 * Carries out the side of each front-end window that does not depend on the window system. A start
 * click goes through the services' run, which calls RunUpdate on the run's thread and then
 * runEnded on the window's thread. There the record is appended, and a close put off during the
 * run is asked for again. RequestClose waits for a run, closes now after storing the port setting,
 * or reports an earlier close. The three subclasses set up titles, logo and front end in their
 * constructors and differ in their menu entry.
 */
#include "ui/WindowControllers.h"

#include <exception>

#include "shell/ProductIdentity.h"
#include "shell/ProductTags.h"
#include "ui/FrontEnds.h"
#include "ui/Layouts.h"
#include "ui/UpdateRun.h"

namespace torvane {

FrontEndController::FrontEndController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface,
                                       BrandIndex brand)
    : ctx_(ctx), services_(services), surface_(surface), brand_(brand) {}

void FrontEndController::StartClick() {
    // record_ is written on the run's thread and read in runEnded, which follows only once the run
    // has returned.
    services_.run.start([this] { record_ = RunUpdate(ctx_, services_.platform).record; },
                        [this] { runEnded(); });
}

void FrontEndController::runEnded() {
    if (services_.appendRunRecord) services_.appendRunRecord(record_);
    // The close put off by RequestClose comes back through the event loop, finds no run and then
    // closes.
    if (closePending_) {
        closePending_ = false;
        surface_.closeLater();
    }
}

void FrontEndController::StopClick() {
    // The hold keeps the run's thread parked at a wait while the front end's stop handler changes
    // its state.
    auto hold = services_.run.hold();
    ctx_.front().StopClick();
}

FrontEndController::Close FrontEndController::RequestClose() {
    if (running()) {
        // Stop the run at its next wait and close once it has ended.
        closePending_ = true;
        // closePending_ makes runEnded call closeLater once the run is over.
        services_.run.keepAborting();
        return Close::Wait;
    }
    // closedForGood_ lets the close step run at most once, even when the window system asks again.
    if (closedForGood_) return Close::Already;
    closedForGood_ = true;
    // The hidden MainWindow writes no port, since its constructor never read one.
    if (drivesUpdate_) {
        // A failed settings write is shown, but it does not keep the user
        // from leaving the program.
        try {
            StorePort();
        } catch (const std::exception& e) {
            surface_.showError(e.what());
        }
    }
    return Close::Now;
}

void FrontEndController::StorePort() {
    // The setting is keyed by this controller's brand, the same brand its constructor read it
    // under.
    WriteSetting(services_.settings, PortSettingName, ClosePortsOnExit(ctx_), brand_);
}

// --- MainWindow ------------------------------------------------------------------

MainWindowController::MainWindowController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface,
                                           const GuiOptions& options, bool drivesUpdate)
    : FrontEndController(ctx, services, surface, BrandMain), options_(options) {
    // This is set before the early return, so drivesUpdate() and RequestClose see false for the
    // hidden window.
    drivesUpdate_ = drivesUpdate;
    if (!drivesUpdate) return;  // hidden and unconfigured

    StartUdpService(options.arguments, ctx.presenter.notify, services.makeUdpListener, options.udpPort);
    const std::string identity = options.identityOrDefault();
    surface.showLogo(!TaggedWithoutLogo(identity, FrontEnd::MainWindow));
    surface.setCaption(MainTitle(identity, options.buildDate));
    surface.setApplicationTitle(identity);
    // Label1 must already be in the presenter, because it is dereferenced without a check.
    ctx.presenter.main.Label1->setCaption(identity);

    // The front end is set up with the port remembered under BrandMain before the current port is
    // shown.
    ctx.front().SetUp(ReadSetting(services.settings, PortSettingName, BrandMain), identity);
    ctx.front().ShowPort(ctx.port.CurrentPort);
}

void MainWindowController::MenuClick() {
    auto hold = services_.run.hold();
    // Each line is repainted at once, so it is gone from the screen before the port dialog
    // appears.
    for (Label* line : {ctx_.presenter.main.Label2, ctx_.presenter.main.Label3}) {
        line->setVisible(false);
        line->repaint();
    }
    surface_.showPortDialog();
}

void MainWindowController::IdentityDoubleClick() {
    using L = layout::Form1;
    auto hold = services_.run.hold();
    // For identity A, build time T and build date D, the caption reads A, StampOpen, T,
    // StampSeparator, D, StampClose, in that order.
    surface_.showVersionDialog(ctx_.presenter.main.Label1->caption() + std::string(L::StampOpen) + options_.buildTime +
                               std::string(L::StampSeparator) + options_.buildDate + std::string(L::StampClose));
}

// --- UpgradeWindow ---------------------------------------------------------------

UpgradeWindowController::UpgradeWindowController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface,
                                                 const GuiOptions& options,
                                                 const std::function<void()>& showImageCountBar)
    : FrontEndController(ctx, services, surface, BrandUpgrade) {
    // This window keeps the default drivesUpdate_ of true, so it always starts the UDP service.
    StartUdpService(options.arguments, ctx.presenter.notify, services.makeUdpListener, options.udpPort);
    const std::string identity = options.identityOrDefault();
    surface.setCaption(UpgradeTitle(identity, options.buildDate));
    surface.setApplicationTitle(identity);

    ctx.front().SetUp(ReadSetting(services.settings, PortSettingName, BrandUpgrade), identity);
    ctx.front().ShowPort(ctx.port.CurrentPort);
    // Any nonzero SequenceMode makes room for the image-count bar and shows it.
    if (ctx.SequenceMode != 0) showImageCountBar();
}

void UpgradeWindowController::MenuClick() { surface_.showPortDialog(); }

// --- LoaderWindow ----------------------------------------------------------------

LoaderWindowController::LoaderWindowController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface,
                                               const GuiOptions& options, Label& identityLabel)
    : FrontEndController(ctx, services, surface, BrandLoader) {
    const std::string identity = options.identityOrDefault();
    const std::string caption = LoaderTitle(identity, options.buildDate);
    surface.setCaption(caption);
    surface.setApplicationTitle(identity);
    identityLabel.setCaption(identity);

    ctx.front().SetUp(ReadSetting(services.settings, PortSettingName, BrandLoader), identity);
    // Unlike the other two windows, this one starts no UDP service and shows no port here. The
    // tags read from the identity decide the logo and a suffix for the title bar.
    const LoaderTagSetup tags = LoaderTags(identity);
    surface.showLogo(tags.showLogo);
    // The hint keeps the caption without the suffix.
    surface.setCaption(caption + tags.captionSuffix);
}

void LoaderWindowController::MenuClick() {
    auto hold = services_.run.hold();
    surface_.showPortDialog();
    // After the dialog opens, and still under the hold, the display goes back to waiting and the
    // last run's explanation is cleared.
    ctx_.front().ResetDisplay();
    ctx_.front().ShowNextStep({});
}

}  // namespace torvane
