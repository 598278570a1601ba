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
    if (running_) return;
    running_ = true;
    struct Ended {
        FrontEndController& c;
        ~Ended() {
            c.running_ = false;
            c.surface_.keepAborting(false);
        }
    } ended{*this};
    const UpdateRunResult result = RunUpdate(ctx_, services_.platform, [this] { prepareRun(); });
    if (services_.appendRunRecord) services_.appendRunRecord(result.record);
    if (closePending_) {
        closePending_ = false;
        // Leave the click handler first; the close then comes from the event loop.
        surface_.closeLater();
    }
}

void FrontEndController::StopClick() { ctx_.front().StopClick(); }

FrontEndController::Close FrontEndController::RequestClose() {
    if (running_) {
        // The run is still inside this window's click handler: stop it at its
        // next wait and close once it has returned.
        ctx_.receiver.abort = 1;
        closePending_ = true;
        surface_.keepAborting(true);
        return Close::Wait;
    }
    if (closedForGood_) return Close::Already;
    closedForGood_ = true;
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
    WriteSetting(services_.settings, PortSettingName, ClosePortsOnExit(ctx_), brand_);
}

// --- MainWindow ------------------------------------------------------------------

MainWindowController::MainWindowController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface,
                                           const GuiOptions& options, bool drivesUpdate)
    : FrontEndController(ctx, services, surface, BrandMain), options_(options) {
    drivesUpdate_ = drivesUpdate;
    if (!drivesUpdate) return;  // hidden and unconfigured

    StartUdpService(options.arguments, ctx.presenter.notify, services.makeUdpListener, options.udpPort);
    const std::string identity = options.identityOrDefault();
    surface.showLogo(!TaggedWithoutLogo(identity, FrontEnd::MainWindow));
    surface.setCaption(MainTitle(identity, options.buildDate));
    surface.setApplicationTitle(identity);
    ctx.presenter.main.Label1->setCaption(identity);

    ctx.front().SetUp(ReadSetting(services.settings, PortSettingName, BrandMain), identity);
    ctx.front().ShowPort(ctx.port.CurrentPort);
}

void MainWindowController::MenuClick() {
    for (Label* line : {ctx_.presenter.main.Label2, ctx_.presenter.main.Label3}) {
        line->setVisible(false);
        line->repaint();
    }
    surface_.showPortDialog();
}

void MainWindowController::IdentityDoubleClick() {
    using L = layout::Form1;
    surface_.showVersionDialog(ctx_.presenter.main.Label1->caption() + std::string(L::StampOpen) + options_.buildTime +
                               std::string(L::StampSeparator) + options_.buildDate + std::string(L::StampClose));
}

// --- UpgradeWindow ---------------------------------------------------------------

UpgradeWindowController::UpgradeWindowController(FrontEndContext& ctx, GuiServices& services, WindowSurface& surface,
                                                 const GuiOptions& options,
                                                 const std::function<void()>& showImageCountBar)
    : FrontEndController(ctx, services, surface, BrandUpgrade) {
    StartUdpService(options.arguments, ctx.presenter.notify, services.makeUdpListener, options.udpPort);
    const std::string identity = options.identityOrDefault();
    surface.setCaption(UpgradeTitle(identity, options.buildDate));
    surface.setApplicationTitle(identity);

    ctx.front().SetUp(ReadSetting(services.settings, PortSettingName, BrandUpgrade), identity);
    ctx.front().ShowPort(ctx.port.CurrentPort);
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
    const LoaderTagSetup tags = LoaderTags(identity);
    surface.showLogo(tags.showLogo);
    // The hint keeps the caption without the suffix.
    surface.setCaption(caption + tags.captionSuffix);
}

void LoaderWindowController::MenuClick() {
    surface_.showPortDialog();
    ctx_.front().ResetDisplay();
    showPortReason({});
}

void LoaderWindowController::prepareRun() { showPortReason({}); }

void LoaderWindowController::showPortReason(std::string_view reason) {
    if (ctx_.presenter.loader.showPortReason) ctx_.presenter.loader.showPortReason(reason);
}

}  // namespace torvane
