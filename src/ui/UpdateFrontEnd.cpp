/*
 * Gives the three front ends what they show alike. The run's RunView calls become status panel
 * texts, progress bar changes and result calls on the concrete front end's controls, reached
 * through the pure virtual bar(), status() and explainer(). failureShown_ and portReason_ belong
 * to the run under way: searchStarted clears both, the failure callbacks set the flag, and the
 * port reason is later put before the next step in the window's explanation.
 */
#include "ui/UpdateFrontEnd.h"

#include <string>

#include "images/ImageTable.h"
#include "ui/EndTexts.h"
#include "ui/FrontEndContext.h"

namespace torvane {

namespace {

constexpr std::string_view NoPortText = "-----";

}  // namespace

UpdateFrontEnd::UpdateFrontEnd(FrontEndContext& ctx) : ctx_(ctx) {}

Presenter& UpdateFrontEnd::presenter() { return ctx_.presenter; }
const Presenter& UpdateFrontEnd::presenter() const { return ctx_.presenter; }

void UpdateFrontEnd::SetUp(std::string_view rememberedPort, std::string_view identity) {
    setUpOwn(rememberedPort, identity);
    // The image table is built after the front end's own set-up.
    BuildImageTable(ctx_.images);
}

void UpdateFrontEnd::ShowPort(std::int16_t portIndex) {
    // A negative index shows the dashes; otherwise ComName gives the name.
    SetPanelText(status(), PortPanel, portIndex < 0 ? std::string(NoPortText) : ComName(portIndex));
}

void UpdateFrontEnd::ShowNoImage(const DeviceIdentity&, const ActiveImage&) {
    ShowResult(NoImageText, ClRed, NotifyFailure);
}

void UpdateFrontEnd::ShowImageTooBig(const DeviceIdentity&, const ActiveImage&) {
    ShowResult(ImageTooBigText, ClRed, NotifyFailure);
}

void UpdateFrontEnd::ShowNextStep(const std::string& next) {
    // The status hint gets the next step alone; the explanation also gets the port reason, on a
    // line before it.
    status().setHint(next);
    const Explainer& explain = explainer();
    // A window without an explanation shows only the hint.
    if (!explain) return;
    // An empty next step clears the explanation.
    if (next.empty()) explain({});
    else explain(portReason_.empty() ? next : portReason_ + "\n" + next);
}

void UpdateFrontEnd::SetPanelText(StatusBar& bar, PanelRole role, std::string_view text) {
    // The role is turned into the panel's position through the presenter's PanelIndex.
    bar.setPanelText(presenter().PanelIndex[static_cast<std::size_t>(role)], std::string(text));
}

// The button that can act has the keyboard, so that Enter or Space presses
// it: the stop button as soon as a run starts, the start button after it.
// It takes the keyboard before the other button hides.
void UpdateFrontEnd::ShowIdleButtons(Button& start, Button& stop) {
    start.setVisible(true);
    start.setFocus();
    stop.setVisible(false);
}

void UpdateFrontEnd::ShowBusyButtons(Button& start, Button& stop) {
    stop.setVisible(true);
    stop.setFocus();
    start.setVisible(false);
}

void UpdateFrontEnd::panel(PanelRole role, std::string_view text) { SetPanelText(status(), role, text); }
void UpdateFrontEnd::progress(int position) { bar().setPosition(position); }
void UpdateFrontEnd::progressMaximum(int maximum) { bar().setMaximum(maximum); }
void UpdateFrontEnd::progressSmooth(bool smooth) { bar().setSmooth(smooth); }

// The MainWindow's result line goes away while a search runs, whichever
// window drives it: the MainWindow always exists.
void UpdateFrontEnd::searchStarted() {
    // A new search forgets the previous run's failure and port reason.
    failureShown_ = false;
    portReason_.clear();
    presenter().main.Label2->setVisible(false);
}
void UpdateFrontEnd::showPort(std::int16_t portIndex) { ShowPort(portIndex); }

void UpdateFrontEnd::wakeUpsStarted(int tries) {
    bar().setState(BarState::Paused);
    // While paused, the bar counts wake-up tries: with 20 tries it fills at position 20.
    bar().setMaximum(tries);
}

void UpdateFrontEnd::wakeUpsEnded() {
    bar().setState(BarState::Normal);
    // Back to the normal state, with the bar emptied for programming.
    bar().setPosition(0);
}

void UpdateFrontEnd::portReason(std::string_view reason) {
    failureShown_ = true;
    // Kept for ShowNextStep, which puts it before the advice.
    portReason_ = reason;
    panel(DetailPanel, reason);
}

void UpdateFrontEnd::notFound() {
    failureShown_ = true;
    panel(StatusPanel, DeviceNotFoundText);
    // Not finding a device ends the run, so the idle buttons come back.
    ShowIdle();
}

void UpdateFrontEnd::busy() { ShowBusy(); }
void UpdateFrontEnd::idle() { ShowIdle(); }
void UpdateFrontEnd::identity(const DeviceIdentity& id, const ActiveImage& image) { ShowIdentity(id, image); }
void UpdateFrontEnd::highlight(bool plain) { SetHighlight(plain); }
// Loading an image shows nothing here.
void UpdateFrontEnd::imageLoaded(std::uint32_t, std::uint32_t, std::uint32_t) {}
void UpdateFrontEnd::noImage(const DeviceIdentity& id, const ActiveImage& image) {
    failureShown_ = true;
    ShowNoImage(id, image);
}
void UpdateFrontEnd::imageTooBig(const DeviceIdentity& id, const ActiveImage& image) {
    failureShown_ = true;
    ShowImageTooBig(id, image);
}
void UpdateFrontEnd::programming() { ShowProgress(" Programming... ", ClBtnFace); }
void UpdateFrontEnd::blockStarted(std::uint32_t) {}

// The counter goes to the MainWindow whatever front end drives the run: it
// is the one window that always exists.
void UpdateFrontEnd::resending(int resend) {
    if (StatusBar* mainBar = presenter().main.StatusBar1) {
        // Repainted at once, unlike the other panel writes.
        SetPanelText(*mainBar, StatusPanel, "Resend " + std::to_string(resend));
        mainBar->repaint();
    }
}

void UpdateFrontEnd::finalBlock() { panel(StatusPanel, "Fix Program"); }
void UpdateFrontEnd::eepromByte(int index) { panel(StatusPanel, "Program EEP " + std::to_string(index)); }
void UpdateFrontEnd::failed(std::string_view text) {
    failureShown_ = true;
    // Shows the failure text in red and marks the run as failed before any later text.
    ShowResult(text, ClRed, NotifyFailure);
}

}  // namespace torvane
