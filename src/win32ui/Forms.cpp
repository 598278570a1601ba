/*
 * Builds the three Win32 front-end windows on FrontEndWindow. Each constructor makes its controls
 * in member order, puts pointers to them in its view in ctx.presenter and styles that view with
 * the matching Design function. Only then does it emplace its controller, which thus starts with a
 * filled view. command passes button clicks, the menu entry and, in the full window, a
 * double-click on the identity on to the controller.
 */
#include "win32ui/Forms.h"

#include "ui/WindowDesigns.h"
#include "win32ui/Dialogs.h"
#include "win32ui/MessageBoxes.h"
#include "win32ui/Win32Text.h"

namespace torvane::win32ui {

namespace {

using layout::Bold;

}  // namespace

// --- TForm1 --------------------------------------------------------------------

TForm1::TForm1(FrontEndContext& ctx, GuiServices& services, const GuiOptions& options, bool drivesUpdate)
    : FrontEndWindow(ctx, services, layout::Form1::ClientArea, layout::Form1::ScreenPosition, false,
                     layout::Form1::MenuCaption, layout::SansFont),
      Label1(hwnd(), Label1Id, layout::Form1::Label1, layout::SerifFont, true),
      Label3(hwnd(), 0, layout::Form1::Label3, layout::SansFont),
      Label4(hwnd(), 0, layout::Form1::Label4, layout::SansFont),
      Label2(hwnd(), 0, layout::Form1::Label2, layout::SansFont),
      Image2(hwnd(), layout::Form1::Image2, MainLogoBitmap, false),
      Button1(hwnd(), Button1Id, layout::Form1::Button1, font()),
      Button2(hwnd(), Button2Id, layout::Form1::Button2, font()),
      ProgressBar1(hwnd(), 0, layout::Form1::ProgressBar1),
      StatusBar1(hwnd(), 0, layout::Form1::StatusBar1, layout::Form1::StatusWidths, font()),
      Bevel1(hwnd(), layout::Form1::Bevel1),
      Bevel2(hwnd(), layout::Form1::Bevel2) {
    // The logo starts hidden; showLogo sets it later.
    Image2.setVisible(false);
    // The last entry is the explanation callback from explainAbove, which makes a read-only text
    // strip at the status bar's place and pushes the status bar down as the text grows.
    ctx.presenter.main = {&Label1,       &Label2,     &Label3, &Label4, &Button1, &Button2,
                          &ProgressBar1, &StatusBar1, explainAbove(StatusBar1.hwnd(), layout::Form1::StatusBar1)};
    DesignMainWindow(ctx.presenter.main);
    // drivesUpdate is true only when this window is the chosen front end, as WindowSet passes it.
    controller_.emplace(ctx, services, *this, options, drivesUpdate);
}

// The tests are independent: a menu command arrives with code 0, a button's click with BN_CLICKED;
// other notifications are dropped.
void TForm1::command(int id, int code) {
    if (id == Button1Id && code == BN_CLICKED) controller_->StartClick();
    if (id == Button2Id && code == BN_CLICKED) controller_->StopClick();
    if (id == MenuEntryId && code == 0) controller_->MenuClick();
    if (id == Label1Id && code == STN_DBLCLK) Label1DblClick();
}

void TForm1::Label1DblClick() { controller_->IdentityDoubleClick(); }
void TForm1::showLogo(bool shown) { Image2.setVisible(shown); }

// --- TForm5 --------------------------------------------------------------------

TForm5::TForm5(FrontEndContext& ctx, GuiServices& services, const GuiOptions& options)
    : FrontEndWindow(ctx, services, layout::Form5::ClientArea, layout::Form5::ScreenPosition, true,
                     layout::Form5::MenuCaption, layout::SansFont),
      Panel1(hwnd(), Panel1Id, layout::Form5::Panel1),
      Button1(Panel1.hwnd(), Button1Id, layout::Form5::Button1,
              FontFor(layout::SansFont, layout::Form5::ButtonFontHeight, Bold)),
      Button2(Panel1.hwnd(), Button2Id, layout::Form5::Button2,
              FontFor(layout::SansFont, layout::Form5::ButtonFontHeight, Bold)),
      ProgressBar1(hwnd(), 0, layout::Form5::ProgressBar1),
      ProgressBar2(hwnd(), 0, layout::Form5::ProgressBar2),
      StatusBar1(hwnd(), 0, layout::Form5::StatusBar1, layout::Form5::StatusWidths, font()) {
    using L = layout::Form5;
    // The explanation callback here likewise sits at the status bar's place.
    ctx.presenter.upgrade = UpgradeWindowView{&Panel1,       &Button1,     &Button2,
                                              &ProgressBar1, &ProgressBar2, &StatusBar1,
                                              explainAbove(StatusBar1.hwnd(), L::StatusBar1)};
    DesignUpgradeWindow(ctx.presenter.upgrade);
    // Handed to the controller for the second bar: bar 1 narrows to leave room for bar 2 and the
    // gap, so 300 less (100 + 8) leaves 192, and bar 2 appears.
    controller_.emplace(ctx, services, *this, options, [this] {
        ProgressBar1.setWidth(L::ProgressBar1.width - (L::ProgressBar2.width + L::BarGap));
        ProgressBar2.setVisible(true);
    });
}

void TForm5::command(int id, int code) {
    if (id == Button1Id && code == BN_CLICKED) controller_->StartClick();
    if (id == Button2Id && code == BN_CLICKED) controller_->StopClick();
    if (id == MenuEntryId && code == 0) controller_->MenuClick();
}

// --- TForm6 --------------------------------------------------------------------

TForm6::TForm6(FrontEndContext& ctx, GuiServices& services, const GuiOptions& options)
    : FrontEndWindow(ctx, services, layout::Form6::ClientArea, layout::Form6::ScreenPosition, false,
                     layout::Form6::MenuCaption, layout::TahomaFont),
      Button1(hwnd(), Button1Id, layout::Form6::Button1, font()),
      Button2(hwnd(), Button2Id, layout::Form6::Button2, font()),
      Label2(hwnd(), 0, layout::Form6::Label2, layout::TahomaFont),
      Label3(hwnd(), 0, layout::Form6::Label3, layout::TahomaFont),
      Label4(hwnd(), 0, layout::Form6::Label4, layout::TahomaFont),
      Label5(hwnd(), 0, layout::Form6::Label5, layout::TahomaFont),
      Label6(hwnd(), 0, layout::Form6::Label6, layout::TahomaFont),
      Label7(hwnd(), 0, layout::Form6::Label7, layout::TahomaFont),
      Image1(hwnd(), layout::Form6::Image1, LoaderLogoBitmap, true),
      Label1(hwnd(), 0, layout::Form6::Label1, layout::TahomaFont),
      ProgressBar1(hwnd(), 0, layout::Form6::ProgressBar1),
      StatusBar1(hwnd(), 0, layout::Form6::StatusBar1, layout::Form6::StatusWidths, font()),
      Bevel1(hwnd(), layout::Form6::Bevel1),
      Explanation(makeExplanation(layout::Form6::ReasonArea, ExplanationId)) {
    // The detail panel of the status bar, which this window never shows,
    // stays unseen as it always was: the explanation says why a run failed.
    ctx.presenter.loader = LoaderWindowView{&Label1, &Label6, &Label7, &Button1, &Button2, &ProgressBar1, &StatusBar1,
                                            [this](std::string_view text) { explain(text); }};
    // Label2 to Label5 are styled here but are not in the view; the controller gets Label5, the
    // identity, on its own.
    DesignLoaderWindow(ctx.presenter.loader, Label2, Label3, Label4, Label5);
    controller_.emplace(ctx, services, *this, options, Label5);
}

void TForm6::command(int id, int code) {
    if (id == Button1Id && code == BN_CLICKED) controller_->StartClick();
    if (id == Button2Id && code == BN_CLICKED) controller_->StopClick();
    if (id == MenuEntryId && code == 0) controller_->MenuClick();
}

void TForm6::showLogo(bool shown) { Image1.setVisible(shown); }

// Unlike the base, opens the port dialog as a tool window over this window; nothing happens before
// the dialogs are attached.
void TForm6::showPortDialog() {
    if (portDialog_ != nullptr) portDialog_->showAsTool(hwnd());
}

// The text goes in the edit control in the progress bar's place, so nothing below is moved. The
// bar shows only while there is no text: an empty text hides the explanation and brings the bar
// back.
void TForm6::explain(std::string_view text) {
    // The text is copied into the lambda so the drawing does not depend on the caller's buffer.
    Draw([this, shown = std::string(text)] { fitExplanation(Explanation, layout::Form6::ReasonArea, nullptr, shown); });
    ProgressBar1.setVisible(text.empty());
}

}  // namespace torvane::win32ui
