/*
 * A fixed-size dialog that lists the versions of the images in the catalog it was given, one line
 * per list item. The constructor only lays out and wires the button, the list and the guide label;
 * the list itself is filled by FormShow. showEvent calls FormShow each time the program shows the
 * dialog, so each showing reflects the catalog as it is at that moment. The button closes the
 * dialog.
 */
#include "qt/Version.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

#include <string>
#include <vector>

#include "images/VersionListing.h"
#include "qt/QtControls.h"

namespace torvane {

namespace {

using L = layout::Form4;

}  // namespace

TForm4::TForm4(const ImageCatalog& images, QWidget* parent)
    : QDialog(parent), Button1(new QPushButton(this)), ListBox1(new QListWidget(this)), GuideLabel(new QLabel(this)),
      images_(images) {
    setObjectName(QStringLiteral("Form4"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(FromSystemText(VersionDialogCaption));
    setFont(MapFont(layout::SansFont, layout::DialogFontHeight));
    FillBackground(this, ClBtnFace);
    setFixedSize(ToQSize(L::ClientArea));
    move(ToQPoint(L::ScreenPosition));

    Place(Button1, "Button1", ToQRect(L::Button1));
    Button1->setText(FromSystemText(L::Button1Caption));
    Button1->setDefault(true);  // Enter closes the list, as Escape does
    Place(ListBox1, "ListBox1", ToQRect(L::ListBox1));
    ListBox1->setFont(MapFont(layout::MonoFont, layout::DialogFontHeight));
    // Uniform sizes hold because every item gets the same size hint in FormShow.
    ListBox1->setUniformItemSizes(true);
    ListBox1->setSpacing(0);
    Place(GuideLabel, "GuideLabel", ToQRect(L::GuideLabel));
    GuideLabel->setText(QString::fromLatin1(GuideText));
    GuideLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QWidget::setTabOrder(Button1, ListBox1);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
}

void TForm4::Button1Click() { close(); }

void TForm4::FormShow() {
    // Cleared first so that a second showing replaces the lines instead of appending another copy.
    ListBox1->clear();
    std::vector<std::string> lines;
    ListImageVersions(images_, lines);
    for (const auto& line : lines) {
        // The line is read as Latin-1 with its explicit length, so an embedded NUL does not cut it
        // short; giving ListBox1 as the parent inserts the item into the list.
        auto* item = new QListWidgetItem(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())), ListBox1);
        // A width of 0 leaves the width to the list; only the height is fixed, at L::ItemHeight
        // for every row.
        item->setSizeHint(QSize(0, L::ItemHeight));
    }
}

void TForm4::showEvent(QShowEvent* event) {
    // A window restored from the task bar is shown again by the system; only
    // a showing by the program lists afresh.
    if (!event->spontaneous()) {
        FormShow();
        KeepOnScreen(this);
    }
    // The base handler runs for every showing, spontaneous or not.
    QDialog::showEvent(event);
}

}  // namespace torvane
