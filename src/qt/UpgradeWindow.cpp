/*
 * Builds the upgrade window's panel, two buttons, two progress bars, status bar and menu entry,
 * and puts pointers to them into the presenter's upgrade view. Clicks on the buttons and the menu
 * entry go straight to the controller's StartClick, StopClick and MenuClick. The controller is
 * made last, after DesignUpgradeWindow has styled the view, so clicks never reach an empty
 * controller_.
 */
#include "qt/UpgradeWindow.h"

#include <QAction>

#include <string>

#include "ui/WindowDesigns.h"


namespace torvane {

namespace {

using L = layout::Form5;
using layout::Bold;
constexpr double FullOpacity = 1.0;  // a layered window at alpha 255

}  // namespace

TForm5::TForm5(FrontEndContext& ctx, GuiServices& services, const GuiOptions& options)
    : FrontEndWindow(ctx, services, "Form5", ToQSize(L::ClientArea), ToQPoint(L::ScreenPosition), true),
      Panel1(client(), "Panel1", ToQRect(L::Panel1)),
      Button1(Panel1.widget(), "Button1", ToQRect(L::Button1)),
      Button2(Panel1.widget(), "Button2", ToQRect(L::Button2)),
      ProgressBar1(client(), "ProgressBar1", ToQRect(L::ProgressBar1)),
      ProgressBar2(client(), "ProgressBar2", ToQRect(L::ProgressBar2)),
      StatusBar1(client(), "StatusBar1", ToQRect(L::StatusBar1), L::StatusWidths),
      SerialPort1(addMenuEntry("SerialPort1", L::MenuCaption)) {
    setWindowOpacity(FullOpacity);
    for (QtButton* b : {&Button1, &Button2}) b->widget()->setFont(MapFont(layout::SansFont, L::ButtonFontHeight, Bold));
    QWidget::setTabOrder(Button1.widget(), Button2.widget());

    connect(Button1.widget(), &QPushButton::clicked, this, &TForm5::Button1Click);
    connect(Button2.widget(), &QPushButton::clicked, this, &TForm5::Button2Click);
    connect(SerialPort1, &QAction::triggered, this, &TForm5::SerialPort1Click);

    ctx.presenter.upgrade = UpgradeWindowView{&Panel1,       &Button1,     &Button2,
                                              &ProgressBar1, &ProgressBar2, &StatusBar1,
                                              explainAbove(StatusBar1.widget())};
    DesignUpgradeWindow(ctx.presenter.upgrade);
    // The callback makes room for the second bar and then shows it. With widths of 300 and 80 and
    // a BarGap of 4, ProgressBar1 shrinks to 300 - (80 + 4) = 216.
    controller_.emplace(ctx, services, *this, options, [this] {
        QWidget* bar = ProgressBar1.widget();
        bar->resize(bar->width() - (ProgressBar2.widget()->width() + L::BarGap), bar->height());
        ProgressBar2.setVisible(true);
    });
}

void TForm5::Button1Click() { controller_->StartClick(); }
void TForm5::Button2Click() { controller_->StopClick(); }
void TForm5::SerialPort1Click() { controller_->MenuClick(); }

}  // namespace torvane
