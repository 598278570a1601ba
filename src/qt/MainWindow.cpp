/*
 * Builds the full updater window from the Form1 layout. Both buttons, the menu entry and the
 * identity label's double-click are wired to slots that forward to MainWindowController.
 * ctx.presenter.main is filled before the controller is created with drivesUpdate. The logo starts
 * hidden, and showLogo() is the only place that changes its visibility.
 */
#include "qt/MainWindow.h"

#include <QAction>
#include <QPixmap>

#include <string>

#include "ui/WindowDesigns.h"

namespace torvane {

namespace {

using L = layout::Form1;

}  // namespace

TForm1::TForm1(FrontEndContext& ctx, GuiServices& services, const GuiOptions& options, bool drivesUpdate)
    : FrontEndWindow(ctx, services, "Form1", ToQSize(L::ClientArea), ToQPoint(L::ScreenPosition), false),
      Bevel1(MakeBevel(client(), "Bevel1", ToQRect(L::Bevel1))),
      Label1(client(), "Label1", ToQRect(L::Label1), layout::SerifFont),
      Bevel2(MakeBevel(client(), "Bevel2", ToQRect(L::Bevel2))),
      Label3(client(), "Label3", ToQRect(L::Label3), layout::SansFont),
      Label4(client(), "Label4", ToQRect(L::Label4), layout::SansFont),
      Label2(client(), "Label2", ToQRect(L::Label2), layout::SansFont),
      Image2(new QLabel(client())),
      Button1(client(), "Button1", ToQRect(L::Button1)),
      Button2(client(), "Button2", ToQRect(L::Button2)),
      ProgressBar1(client(), "ProgressBar1", ToQRect(L::ProgressBar1)),
      StatusBar1(client(), "StatusBar1", ToQRect(L::StatusBar1), L::StatusWidths),
      S1(addMenuEntry("S1", L::MenuCaption)) {
    Place(Image2, "Image2", ToQRect(L::Image2));
    Image2->setAlignment(Qt::AlignCenter);
    // Scaled once, keeping its aspect ratio and fitting inside the Image2 area; unlike the loader
    // logo, it is not stretched afterwards.
    Image2->setPixmap(QPixmap(QString::fromLatin1(MainLogoResource)).scaled(L::Image2.width, L::Image2.height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Image2->hide();
    QWidget::setTabOrder(Button1.widget(), Button2.widget());

    connect(Button1.widget(), &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2.widget(), &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(S1, &QAction::triggered, this, &TForm1::S1Click);
    connect(Label1.widget(), &ClickableLabel::doubleClicked, this, &TForm1::Label1DblClick);

    // The status bar's widget is passed to explainAbove, so explanations are placed relative to
    // it.
    ctx.presenter.main = {&Label1,       &Label2,     &Label3, &Label4, &Button1, &Button2,
                          &ProgressBar1, &StatusBar1, explainAbove(StatusBar1.widget())};
    DesignMainWindow(ctx.presenter.main);
    // Created last, after the view is complete; before this line the slots would find controller_
    // empty.
    controller_.emplace(ctx, services, *this, options, drivesUpdate);
}

void TForm1::Button1Click() { controller_->StartClick(); }
void TForm1::Button2Click() { controller_->StopClick(); }
void TForm1::S1Click() { controller_->MenuClick(); }
void TForm1::Label1DblClick() { controller_->IdentityDoubleClick(); }
void TForm1::showLogo(bool shown) { Image2->setVisible(shown); }

}  // namespace torvane
