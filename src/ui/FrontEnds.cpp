/*
 * Builds and drives the three front ends. MakeFrontEnd picks one for a FrontEndContext. Each front
 * end's StartClick clears the tally, runs SearchDevice and, only when a device is found,
 * ProgramDevice on the same shared context. The progress and result hooks write into that window's
 * view, held in presenter(). StopClick only sets ctx_.receiver.abort and resets the buttons, and
 * ClosePortsOnExit lets a stopped exchange settle before closing the port. The port numbers
 * setUpOwn puts in ctx_.port decide whether ClosePortsOnExit closes anything.
 */
#include "ui/FrontEnds.h"

#include <algorithm>
#include <cstdio>

#include "bootloader/DeviceSearch.h"
#include "bootloader/Frames.h"
#include "bootloader/ProgramDevice.h"
#include "bootloader/Receiver.h"
#include "bootloader/ReplyDecoder.h"
#include "shell/SettingsStore.h"
#include "ui/EndTexts.h"
#include "ui/FrontEndContext.h"

namespace torvane {

namespace {

// A single space. UpgradeFrontEnd::ShowBusy writes it over the device panel, so a previous device
// text does not stay shown while a run is busy.
constexpr std::string_view BusyDeviceText = " ";

// The LoaderWindow's message line: a verdict or a coloured message is large
// and bold, an ordinary (black) message plain and smaller.
constexpr int LoaderVerdictHeight = 32;
constexpr int LoaderMessageHeight = 25;
constexpr FontStyle Bold{.bold = true, .italic = false};
constexpr FontStyle Plain{};
// Italic, used only by ShowWaiting for the LoaderWindow's waiting and port prompts.
constexpr FontStyle WaitingStyle{.bold = false, .italic = true};

// Measures the text with a first snprintf into no buffer, then allocates length + 1 for the
// terminator and drops it afterwards. A format error or an empty result gives an empty string.
// Example: Format("0x%02x", 5u) measures 4, writes "0x05" into 5 bytes and returns "0x05".
std::string Format(const char* format, auto... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    return text;
}

// Text of the device record up to its terminator; an unwritten record reads
// as 0xFF bytes and shows as empty.
std::string RecordText(const DeviceIdentity& id) {
    const auto& t = id.recordText;
    // Reads t[0] unchecked, so recordText must have at least one element.
    if (static_cast<unsigned char>(t[0]) == 0xFF) return {};
    // Without a '\0' the whole array is taken as text.
    return std::string(t.begin(), std::find(t.begin(), t.end(), '\0'));
}

// Every font property is set before the caption, and repaint comes last so the verdict is drawn
// with its final look.
void ShowCentredVerdict(Label& label, std::string_view text, Colour colour) {
    label.setFontStyle(Bold);
    label.setFontHeight(LoaderVerdictHeight);
    label.setAlignment(Alignment::Centre);
    label.setFontColour(colour);
    label.setCaption(std::string(text));
    label.repaint();
}

// Resets the background and font colour each time, so a line a verdict had coloured reads as
// ordinary text again.
void ShowIdentityLine(Label& label, const std::string& text) {
    label.setCaption(text);
    label.setVisible(true);
    label.setBackground(ClBtnFace);
    label.setFontColour(ClBlack);
    label.repaint();
}

// Unlike ShowCentredVerdict it neither repaints nor touches the background.
void ShowWaiting(Label& l, std::string_view text) {
    l.setAlignment(Alignment::Left);
    l.setFontColour(ClBlack);
    l.setFontStyle(WaitingStyle);
    l.setFontHeight(LoaderMessageHeight);
    l.setCaption(std::string(text));
}

// The MainWindow and the UpgradeWindow open the remembered port (COM1
// without one) at their first run: OpenedPort differs from CurrentPort.
void RememberPort(PortChannel& ch, std::string_view comSetting) {
    ch.CurrentPort = comSetting.empty() ? 0 : PortIndexFromSetting(comSetting);
    // Example: a remembered port parsed as 3 gives OpenedPort 2, and an empty setting gives
    // CurrentPort 0 and OpenedPort -1.
    ch.OpenedPort = static_cast<std::int16_t>(ch.CurrentPort - 1);
}

}  // namespace

// MainWindow breaks out of the switch, so it and any value outside the enum both get a
// MainFrontEnd.
std::unique_ptr<UpdateFrontEnd> MakeFrontEnd(FrontEnd kind, FrontEndContext& ctx) {
    switch (kind) {
    case FrontEnd::LoaderWindow: return std::make_unique<LoaderFrontEnd>(ctx);
    case FrontEnd::UpgradeWindow: return std::make_unique<UpgradeFrontEnd>(ctx);
    case FrontEnd::MainWindow: break;
    }
    return std::make_unique<MainFrontEnd>(ctx);
}

// The wake variant always comes from the identity. The logo is turned off and the suffix set only
// when the identity is tagged without a logo.
LoaderTagSetup LoaderTags(std::string_view identity) {
    LoaderTagSetup s;
    s.wakeVariant = TaggedWakeVariant(identity);
    if (TaggedWithoutLogo(identity, FrontEnd::LoaderWindow)) {
        s.showLogo = false;
        s.captionSuffix = NoLogoSuffix;
    }
    return s;
}

bool SequenceModeFor(std::string_view identity) { return TaggedSequenceMode(identity); }

std::string ClosePortsOnExit(FrontEndContext& ctx) {
    auto& ch = ctx.port;
    // Whoever opens the port next must not read the late answer to a stopped exchange.
    SettleStoppedExchange(ctx, SettleWait::PortOnly);
    // When the two differ, nothing is closed here, yet CurrentPort's number is still returned as
    // the text to remember.
    if (ch.CurrentPort == ch.OpenedPort) ClosePort(ch, ch.CurrentPort);
    return std::to_string(ch.CurrentPort);
}

// --- MainWindow ---------------------------------------------------------------

MainFrontEnd::MainFrontEnd(FrontEndContext& ctx) : UpdateFrontEnd(ctx) { ctx.wakeCode = WakeCode(0); }

FrontEnd MainFrontEnd::kind() const { return FrontEnd::MainWindow; }

void MainFrontEnd::setUpOwn(std::string_view rememberedPort, std::string_view) {
    RememberPort(ctx_.port, rememberedPort);
}

// Only SearchFound leads to programming. Every other search result is turned into an Outcome by
// OutcomeOf without touching the device.
Outcome MainFrontEnd::StartClick() {
    ctx_.tally = {};
    const SearchResult found = SearchDevice(ctx_);
    return found == SearchFound ? ProgramDevice(ctx_).outcome : OutcomeOf(found);
}

// Hides the stop button rather than disabling it, then raises the receiver's abort flag.
void MainFrontEnd::StopClick() {
    presenter().main.Button2->setVisible(false);
    ctx_.receiver.abort = 1;
}

// Prefers the message label while it is shown. Otherwise it reads the status panel through
// PanelIndex, and with no status bar it returns empty text.
std::string MainFrontEnd::VerdictText() const {
    const MainWindowView& v = presenter().main;
    if (v.Label2 && v.Label2->visible()) return v.Label2->caption();
    return v.StatusBar1 ? v.StatusBar1->panelText(presenter().PanelIndex[StatusPanel]) : std::string();
}

// The notify callback, when set, gets the code before anything is drawn. The result is white on
// `colour`, and the buttons go back to idle.
void MainFrontEnd::ShowResult(std::string_view text, Colour colour, std::uint8_t code) {
    if (presenter().notify) presenter().notify(code);
    MainWindowView& v = presenter().main;
    Label& line = *v.Label2;
    line.setOpaque(true);
    line.setCaption(std::string(text));
    line.setVisible(true);
    line.setBackground(colour);
    line.setFontColour(ClWhite);
    ShowIdleButtons(*v.Button1, *v.Button2);
}

// Unlike ShowResult it uses black text, sends no notify and leaves the buttons as they are.
void MainFrontEnd::ShowProgress(std::string_view text, Colour colour) {
    Label& line = *presenter().main.Label2;
    line.setCaption(std::string(text));
    line.setVisible(true);
    line.setBackground(colour);
    line.setFontColour(ClBlack);
}

// ShowResult first, so the red verdict and idle buttons are in place before the device panel
// warning and the identity line.
void MainFrontEnd::showMissingImage(std::string_view text, const DeviceIdentity& id, const ActiveImage& image) {
    ShowResult(text, ClRed, NotifyFailure);
    SetPanelText(status(), DevicePanel, NoImageWarningText);
    ShowIdentity(id, image);
}

void MainFrontEnd::ShowNoImage(const DeviceIdentity& id, const ActiveImage& image) {
    showMissingImage(NoImageText, id, image);
}

void MainFrontEnd::ShowImageTooBig(const DeviceIdentity& id, const ActiveImage& image) {
    showMissingImage(ImageTooBigText, id, image);
}

void MainFrontEnd::ShowIdentity(const DeviceIdentity& id, const ActiveImage& image) {
    MainWindowView& v = presenter().main;
    // When the device reported its identity, its own hardware and preparation codes are shown,
    // otherwise the image's. The BIOS version always comes from the device.
    const bool seen = id.identitySeen != 0;
    const std::string line = Format("BIOS:%02x - %s - Preparation%02x", unsigned{id.biosVersion},
                                    HardwareName(seen ? id.hardwareCode : image.hardwareCode).c_str(),
                                    unsigned{seen ? id.preparationCode : image.preparationCode});
    ShowIdentityLine(*v.Label3, line);
    if (SendsRecord(id.biosVersion)) ShowIdentityLine(*v.Label4, RecordText(id));
    else v.Label4->setVisible(false);
}

void MainFrontEnd::SetHighlight(bool on) { presenter().main.Label1->setBackground(on ? ClSilver : ClBtnFace); }

void MainFrontEnd::ShowBusy() { ShowBusyButtons(*presenter().main.Button1, *presenter().main.Button2); }

void MainFrontEnd::ShowIdle() { ShowIdleButtons(*presenter().main.Button1, *presenter().main.Button2); }

// Example: attempt 3 shows "Try 3". The count of tries is not shown.
void MainFrontEnd::wakeUpTry(int attempt, int) { panel(StatusPanel, "Try " + std::to_string(attempt)); }

void MainFrontEnd::imageLoaded(std::uint32_t units, std::uint32_t from, std::uint32_t to) {
    // Example: units 1024, from 0x100, to 0x4FF shows "Loaded 1024 bytes (0100 to 04FF)".
    panel(DetailPanel, Format("Loaded %d bytes (%04X to %04X)", static_cast<int>(units), from, to));
}

void MainFrontEnd::blockStarted(std::uint32_t address) {
    // The address is shown in decimal and in hex. Example: 4096 shows "Program 04096 (01000)".
    panel(StatusPanel, Format("Program %05u (%05x)", address, address));
}

void MainFrontEnd::programmed() {
    ShowResult(MainProgrammedText, ClGreen, NotifySuccess);
    ShowIdle();
}

// Each accessor dereferences the view's pointer, so the view must be bound before a run reaches
// it.
ProgressBar& MainFrontEnd::bar() { return *presenter().main.ProgressBar1; }
StatusBar& MainFrontEnd::status() { return *presenter().main.StatusBar1; }
const Explainer& MainFrontEnd::explainer() const { return presenter().main.explain; }

// --- LoaderWindow -------------------------------------------------------------

LoaderFrontEnd::LoaderFrontEnd(FrontEndContext& ctx) : UpdateFrontEnd(ctx) { ctx.wakeCode = WakeCode(0); }

FrontEnd LoaderFrontEnd::kind() const { return FrontEnd::LoaderWindow; }

LoaderWindowView& LoaderFrontEnd::view() { return presenter().loader; }
const LoaderWindowView& LoaderFrontEnd::view() const { return presenter().loader; }

// ResetDisplay runs first, so a port prompt written below replaces the waiting text rather than
// being overwritten by it.
void LoaderFrontEnd::setUpOwn(std::string_view rememberedPort, std::string_view identity) {
    ResetDisplay();
    // It opens the remembered port at its first run too, but asks for a port
    // when none is remembered; OpenedPort is then -1.
    auto& ch = ctx_.port;
    ch.CurrentPort = rememberedPort.empty() ? 0 : PortIndexFromSetting(rememberedPort);
    // Example: remembered index 2 gives OpenedPort 3.
    ch.OpenedPort = rememberedPort.empty() ? std::int16_t(-1) : static_cast<std::int16_t>(ch.CurrentPort + 1);
    if (ch.OpenedPort < 0) ShowWaiting(*view().Label1, LoaderPortInvalidText);
    ctx_.WakeVariant = LoaderTags(identity).wakeVariant;
    // WakeVariant must be set before the wake code is derived from it.
    ctx_.wakeCode = WakeCode(ctx_.WakeVariant);
}

void LoaderFrontEnd::ResetDisplay() {
    LoaderWindowView& v = view();
    v.ProgressBar1->setPosition(0);
    ShowWaiting(*v.Label1, LoaderWaitingText);
    v.Label6->setCaption("");
    v.Label7->setCaption("");
}

// Resets the display before the search, so a fresh run never shows the last run's values.
Outcome LoaderFrontEnd::StartClick() {
    ctx_.tally = {};
    ResetDisplay();
    const SearchResult found = SearchDevice(ctx_);
    switch (found) {
    case SearchFound:
        return ProgramDevice(ctx_).outcome;
    case SearchNotFound:
        // Not found is shown in black, which ShowProgress draws plain. An unusable port is shown
        // in red, drawn bold at verdict height.
        ShowProgress(LoaderNotFoundText, ClBlack);
        break;
    case SearchPortUnusable:
        ShowProgress(LoaderPortInvalidText, ClRed);
        break;
    default:
        break;  // the search has said why
    }
    return OutcomeOf(found);
}

// Idles the buttons, raises the abort flag and leaves the bar in its error state.
void LoaderFrontEnd::StopClick() {
    ShowIdle();
    ctx_.receiver.abort = 1;
    view().ProgressBar1->setState(BarState::Error);
}

std::string LoaderFrontEnd::VerdictText() const { return view().Label1->caption(); }

void LoaderFrontEnd::ShowResult(std::string_view text, Colour colour, std::uint8_t code) {
    if (presenter().notify) presenter().notify(code);
    ShowIdle();
    ShowCentredVerdict(*view().Label1, text, colour);
}

void LoaderFrontEnd::ShowProgress(std::string_view text, Colour colour) {
    Label& line = *view().Label1;
    // The theme's button face is mapped to black. Black text is drawn plain at 25, and any other
    // colour bold at 32. Example: ClRed gives bold 32, ClBtnFace gives plain 25.
    line.setFontColour(colour == ClBtnFace ? ClBlack : colour);
    const bool plain = line.fontColour() == ClBlack;
    line.setFontStyle(plain ? Plain : Bold);
    line.setFontHeight(plain ? LoaderMessageHeight : LoaderVerdictHeight);
    line.setAlignment(Alignment::Left);
    line.setCaption(std::string(text));
}

void LoaderFrontEnd::ShowIdentity(const DeviceIdentity& id, const ActiveImage& image) {
    // Nothing shows until the device has reported its identity. The hardware name then comes from
    // the image, the preparation code from the device.
    if (id.identitySeen == 0) return;
    view().Label6->setCaption(
        Format("%s - 0x%02x", HardwareName(image.hardwareCode).c_str(), unsigned{id.preparationCode}));
    view().Label7->setCaption(Format("0x%02x", unsigned{id.biosVersion}));
}

void LoaderFrontEnd::SetHighlight(bool) {}

void LoaderFrontEnd::ShowBusy() {
    view().Button2->setEnabled(true);
    view().Button2->setFocus();  // before its start button gives the keyboard up to nothing
    view().Button1->setEnabled(false);
}

void LoaderFrontEnd::ShowIdle() {
    view().Button1->setEnabled(true);
    view().Button1->setFocus();
    view().Button2->setEnabled(false);
}

// Runs the base handling first, then the window's explain callback when one is set.
void LoaderFrontEnd::portReason(std::string_view reason) {
    UpdateFrontEnd::portReason(reason);
    if (view().explain) view().explain(reason);
}

void LoaderFrontEnd::wakeUpTry(int attempt, int tries) {
    ShowProgress(SearchDeviceText, ClBlack);
    // The bar counts down. Example: attempt 1 of 5 sets position 4.
    bar().setPosition(tries - attempt);
}

// Empty: this window shows no final-block or EEPROM progress.
void LoaderFrontEnd::finalBlock() {}
void LoaderFrontEnd::eepromByte(int) {}

// Green through ShowProgress, so it is drawn bold, left-aligned and without a notify.
void LoaderFrontEnd::programmed() {
    ShowProgress(LoaderProgrammedText, ClGreen);
    ShowIdle();
}

ProgressBar& LoaderFrontEnd::bar() { return *view().ProgressBar1; }
StatusBar& LoaderFrontEnd::status() { return *view().StatusBar1; }
const Explainer& LoaderFrontEnd::explainer() const { return view().explain; }

// --- UpgradeWindow ------------------------------------------------------------

UpgradeFrontEnd::UpgradeFrontEnd(FrontEndContext& ctx) : UpdateFrontEnd(ctx) { ctx.wakeCode = WakeCodeUpgrade; }

FrontEnd UpgradeFrontEnd::kind() const { return FrontEnd::UpgradeWindow; }

void UpgradeFrontEnd::setUpOwn(std::string_view rememberedPort, std::string_view identity) {
    RememberPort(ctx_.port, rememberedPort);
    // Device texts and their details share the fourth panel here.
    presenter().PanelIndex[DevicePanel] = DetailPanel;
    ctx_.SequenceMode = SequenceModeFor(identity) ? 1 : 0;
}

// The second bar tracks pending images. Example: with 3 from MarkPendingImages the maximum is 4,
// and a program pass leaving 2 pending sets position 2. A search that fails ends the loop with the
// search's outcome.
Outcome UpgradeFrontEnd::StartClick() {
    ctx_.tally = {};
    ProgressBar& pending = *presenter().upgrade.ProgressBar2;
    pending.setMinimum(0);
    pending.setMaximum(static_cast<std::int8_t>(MarkPendingImages(ctx_.images)) + 1);
    pending.setPosition(0);
    ProgramResult last;
    do {
        const SearchResult found = SearchDevice(ctx_);
        if (found != SearchFound) return OutcomeOf(found);
        last = ProgramDevice(ctx_);
        pending.setPosition(pending.maximum() - static_cast<std::int8_t>(last.pending & 0xFF));
    } while ((last.pending & 0xFF) != 0);
    return last.outcome;
}

// Idles the buttons and raises the receiver's abort flag.
void UpgradeFrontEnd::StopClick() {
    ShowIdle();
    ctx_.receiver.abort = 1;
}

// Reads the status panel through PanelIndex. Without a status bar it returns empty text.
std::string UpgradeFrontEnd::VerdictText() const {
    const StatusBar* s = presenter().upgrade.StatusBar1;
    return s ? s->panelText(presenter().PanelIndex[StatusPanel]) : std::string();
}

// Colour is ignored, since the verdict is only status-bar text.
void UpgradeFrontEnd::ShowResult(std::string_view text, Colour, std::uint8_t code) {
    if (presenter().notify) presenter().notify(code);
    ShowIdle();
    SetPanelText(status(), StatusPanel, text);
}

void UpgradeFrontEnd::ShowProgress(std::string_view text, Colour) { SetPanelText(status(), StatusPanel, text); }

void UpgradeFrontEnd::ShowIdentity(const DeviceIdentity&, const ActiveImage&) {}

void UpgradeFrontEnd::SetHighlight(bool on) { presenter().upgrade.Panel1->setBackground(on ? ClSilver : ClBtnFace); }

// The device panel blanked here is the shared detail panel after setUpOwn.
void UpgradeFrontEnd::ShowBusy() {
    SetPanelText(status(), DevicePanel, BusyDeviceText);
    ShowBusyButtons(*presenter().upgrade.Button1, *presenter().upgrade.Button2);
}

void UpgradeFrontEnd::ShowIdle() { ShowIdleButtons(*presenter().upgrade.Button1, *presenter().upgrade.Button2); }

// Counts the bar down like the LoaderWindow, then shows the search text in the status panel.
void UpgradeFrontEnd::wakeUpTry(int attempt, int tries) {
    bar().setPosition(tries - attempt);
    panel(StatusPanel, SearchDeviceText);
}

// No notify is sent here. The buttons return to idle.
void UpgradeFrontEnd::programmed() {
    panel(StatusPanel, UpgradeProgrammedText);
    ShowIdle();
}

ProgressBar& UpgradeFrontEnd::bar() { return *presenter().upgrade.ProgressBar1; }
StatusBar& UpgradeFrontEnd::status() { return *presenter().upgrade.StatusBar1; }
const Explainer& UpgradeFrontEnd::explainer() const { return presenter().upgrade.explain; }

}  // namespace torvane
