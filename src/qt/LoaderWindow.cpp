/*
 * Builds the compact loader window. The constructor places each control from the Form6 layout and
 * wires both buttons and the menu entry to slots that forward to the LoaderWindowController. It
 * fills ctx.presenter.loader and only then creates the controller, so the controller finds a
 * complete view. The explanation label and the progress bar share one place: explain() shows a
 * failure text and hides the bar, and an empty text brings the bar back. showPortDialog() makes
 * the port dialog a tool window at this window's corner before the shared showing runs.
 */
#include "qt/LoaderWindow.h"

#include <QAction>
#include <QPixmap>

#include <string>

#include "images/ImageTable.h"
#include "ui/FrontEnds.h"
#include "ui/WindowDesigns.h"
#include "qt/Serialsetup.h"

namespace torvane {

namespace {

using L = layout::Form6;

}  // namespace

// The initialisers follow the members' declaration order, which is the order C++ builds them in.
// The FrontEndWindow base is built first, so client() is ready to parent every control.
TForm6::TForm6(FrontEndContext& ctx, GuiServices& services, const GuiOptions& options)
    : FrontEndWindow(ctx, services, "Form6", ToQSize(L::ClientArea), ToQPoint(L::ScreenPosition), false),
      Button1(client(), "Button1", ToQRect(L::Button1)),
      Button2(client(), "Button2", ToQRect(L::Button2)),
      Bevel1(MakeBevel(client(), "Bevel1", ToQRect(L::Bevel1))),
      Label2(client(), "Label2", ToQRect(L::Label2), layout::TahomaFont),
      Label3(client(), "Label3", ToQRect(L::Label3), layout::TahomaFont),
      Label4(client(), "Label4", ToQRect(L::Label4), layout::TahomaFont),
      Label5(client(), "Label5", ToQRect(L::Label5), layout::TahomaFont),
      Label6(client(), "Label6", ToQRect(L::Label6), layout::TahomaFont),
      Label7(client(), "Label7", ToQRect(L::Label7), layout::TahomaFont),
      Image1(new QLabel(client())),
      Label1(client(), "Label1", ToQRect(L::Label1), layout::TahomaFont),
      ProgressBar1(client(), "ProgressBar1", ToQRect(L::ProgressBar1)),
      StatusBar1(client(), "StatusBar1", ToQRect(L::StatusBar1), L::StatusWidths),
      ChangePort1(addMenuEntry("ChangePort1", L::MenuCaption)),
      Explanation(new QLabel(client())) {
    setFont(MapFont(layout::TahomaFont, layout::DialogFontHeight));
    QWidget::setTabOrder(Button1.widget(), Button2.widget());
    // Image1 and Explanation are plain QLabels, so they get their name and geometry here rather
    // than through a control binding.
    Place(Image1, "Image1", ToQRect(L::Image1));
    Image1->setAlignment(Qt::AlignCenter);
    // The logo is stretched to the label's whole rectangle, whatever the image's own size.
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(QString::fromLatin1(LoaderLogoResource)));
    Place(Explanation, "Explanation", ToQRect(L::ReasonArea));
    Explanation->setTextFormat(Qt::PlainText);
    Explanation->setWordWrap(true);
    Explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The fix is a command to type: let the user copy it.
    Explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Starts hidden, which leaves the progress bar in view until explain() receives a text.
    Explanation->hide();
    connect(Button1.widget(), &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(Button2.widget(), &QPushButton::clicked, this, &TForm6::Button2Click);
    connect(ChangePort1, &QAction::triggered, this, &TForm6::ChangePort1Click);

    // The detail panel of the status bar, which this window never shows,
    // stays unseen as it always was: the explanation says why a run failed.
    ctx.presenter.loader = LoaderWindowView{&Label1, &Label6, &Label7, &Button1, &Button2, &ProgressBar1, &StatusBar1,
                                            [this](std::string_view text) { explain(FromSystemText(text)); }};
    // Runs after the view is assigned, so the design writes reach the bound controls through
    // ctx.presenter.loader.
    DesignLoaderWindow(ctx.presenter.loader, Label2, Label3, Label4, Label5);
    // Comes last because the slots dereference controller_, which holds a value only from here on.
    controller_.emplace(ctx, services, *this, options, Label5);
}

void TForm6::Button1Click() { controller_->StartClick(); }
void TForm6::Button2Click() { controller_->StopClick(); }
void TForm6::ChangePort1Click() { controller_->MenuClick(); }
void TForm6::showLogo(bool shown) { Image1->setVisible(shown); }

void TForm6::showPortDialog() {
    // With no port dialog, only the shared showing runs.
    if (portDialog_ != nullptr) {
        // Changing the flags hides a visible window, and showing it again would
        // refill its lists: give the border once, while the dialog is closed.
        if (portDialog_->windowType() != Qt::Tool)
            portDialog_->setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // pos() is the frame's corner, so the dialog's frame lines up with this window's frame.
        portDialog_->move(pos());
    }
    FrontEndWindow::showPortDialog();
}

void TForm6::explain(const QString& text) {
    // Goes through Draw, so a text sent from a run's thread is fitted on the window thread, in
    // order with the other writes.
    Draw(Explanation, [this, text] { fitExplanation(Explanation, L::ReasonArea, nullptr, text); });
    // Any non-empty text hides the bar, because a failed run has no progress to show.
    ProgressBar1.setVisible(text.isEmpty());
}

}  // namespace torvane
