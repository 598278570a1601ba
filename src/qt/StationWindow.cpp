/*
 * Builds the station window's widgets and hands their events to a StationBoard. The board gets
 * this window as its StationSurface and thread_ for posting work back to the window's thread.
 * Checking a port in the list or toggling repeat rebuilds the board with the checked port indexes.
 * makeCells recreates one group box per port, four to a row. The per-slot calls (showLine,
 * showCounts, enableCell, bar, verdict) find a cell by its position in the list makeCells was
 * given, not by its port index. A close asks the board first and may be put off.
 */
#include "qt/StationWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "formats/ComName.h"
#include "platform/Platform.h"

namespace torvane {

namespace {

constexpr int GridColumns = 4;
constexpr int CellWidth = 230;
constexpr int PortListRows = 5;  // whole rows: half a row looks like a list cut off
constexpr int VerdictFontHeight = -13;
constexpr FontStyle Bold{true, false};

QString Utf8(std::string_view s) { return FromSystemText(s); }

}  // namespace

// The widgets made here without a parent get one when they are added to the client's layouts.
StationWindow::StationWindow(Platform& platform, StationSettings settings, std::vector<int> chosen, QWidget* parent)
    : QMainWindow(parent),
      portList(new QListWidget),
      repeat(new QCheckBox(Utf8(RepeatCaption))),
      startAll(new QPushButton(Utf8(StartAllCaption))),
      stopAll(new QPushButton(Utf8(StopAllCaption))),
      totals(new QLabel),
      platform_(platform),
      board_(platform, settings, *this, thread_) {
    setObjectName(QStringLiteral("Station"));
    setWindowTitle(Utf8(StationTitle));
    setFont(MapFont("MS Sans Serif", -11));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    FillBackground(client, ClBtnFace);
    setCentralWidget(client);
    auto* column = new QVBoxLayout(client);

    portList->setObjectName(QStringLiteral("ports"));
    column->addWidget(portList);

    auto* controls = new QHBoxLayout;
    repeat->setObjectName(QStringLiteral("repeat"));
    // This is set before the toggled connection exists, so it starts no rebuild.
    repeat->setChecked(settings.repeat);
    startAll->setObjectName(QStringLiteral("startAll"));
    stopAll->setObjectName(QStringLiteral("stopAll"));
    totals->setObjectName(QStringLiteral("totals"));
    // Turned off so that neither button becomes the one Enter presses.
    for (QPushButton* b : {startAll, stopAll}) b->setAutoDefault(false);
    controls->addWidget(repeat);
    controls->addStretch(1);
    controls->addWidget(totals);
    controls->addWidget(startAll);
    controls->addWidget(stopAll);
    column->addLayout(controls);

    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("grid"));
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(grid_);
    // The stretch under the grid keeps the cells at the top when the window is taller than its
    // contents.
    column->addStretch(1);

    connect(startAll, &QPushButton::clicked, this, [this] { board_.startAll(); });
    connect(stopAll, &QPushButton::clicked, this, [this] { board_.stopAll(); });
    // The board's repeat setting changes first, so the rebuild that follows uses it.
    connect(repeat, &QCheckBox::toggled, this, [this](bool on) {
        board_.setRepeat(on);
        board_.rebuild(checkedPorts());
    });
    connect(portList, &QListWidget::itemChanged, this, [this] { board_.rebuild(checkedPorts()); });

    // fillPortList blocks the list's signals, so the first cells come only from the explicit
    // rebuild that follows.
    fillPortList(chosen);
    board_.rebuild(checkedPorts());
}

StationWindow::~StationWindow() = default;

void StationWindow::fillPortList(const std::vector<int>& chosen) {
    // Without the blocker, each item added with a check state would emit itemChanged and rebuild
    // the board.
    const QSignalBlocker quiet(portList);
    portList->clear();
    const auto add = [&](int portIndex, const QString& text) {
        auto* item = new QListWidgetItem(text, portList);
        // The port index is kept under UserRole, so checkedPorts reads it back without parsing the
        // text.
        item->setData(Qt::UserRole, portIndex);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool checked = std::find(chosen.begin(), chosen.end(), portIndex) != chosen.end();
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    };
    for (const StationPortEntry& p : StationPortList(platform_, chosen)) {
        // Kept by port index for the device line of the cells that makeCells makes later.
        devicePaths_[p.portIndex] = Utf8(p.devicePath);
        add(p.portIndex, Utf8(p.text));
    }
    // An empty list has no row height, so the font height is used instead. For example, rows of 16
    // and a frame of 1 give 5 * 16 + 2 = 82.
    const int row = portList->sizeHintForRow(0) > 0 ? portList->sizeHintForRow(0) : portList->fontMetrics().height();
    portList->setFixedHeight(PortListRows * row + 2 * portList->frameWidth());
}

// The result is in list order, and that order becomes the slot order of the cells.
std::vector<int> StationWindow::checkedPorts() const {
    std::vector<int> ports;
    for (int row = 0; row < portList->count(); ++row) {
        const QListWidgetItem* item = portList->item(row);
        if (item->checkState() == Qt::Checked) ports.push_back(item->data(Qt::UserRole).toInt());
    }
    return ports;
}

void StationWindow::makeCells(const std::vector<int>& ports) {
    // cells_ holds only pointers to the old boxes and their children. The boxes themselves are
    // deleted through the layout, whose takeAt(0) returns null once it is empty.
    cells_.clear();
    while (QLayoutItem* item = gridLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t slot = 0; slot < ports.size(); ++slot) {
        auto c = std::make_unique<StationCell>();
        c->portIndex = ports[slot];
        const QString name = Utf8(ComName(c->portIndex));
        c->box = new QGroupBox(name);
        c->box->setObjectName(name);
        c->box->setFixedWidth(CellWidth);
        // Only the box title is bold. The labels and buttons are set back to the window font
        // because they would otherwise take the box's bold font.
        QFont title = c->box->font();
        title.setBold(true);
        c->box->setFont(title);
        auto* lines = new QVBoxLayout(c->box);
        const auto line = [&](const char* objectName) {
            auto* l = new QLabel(c->box);
            l->setObjectName(QString::fromLatin1(objectName));
            l->setTextFormat(Qt::PlainText);
            l->setFont(font());
            lines->addWidget(l);
            return l;
        };
        c->device = line("device");
        // count is checked first so operator[] never adds an entry; a port missing from the
        // listing gets an empty device line.
        c->device->setText(devicePaths_.count(c->portIndex) ? devicePaths_[c->portIndex] : QString());
        // Both the bar and the verdict are 20 pixels narrower than the 230-wide box, to fit inside
        // it.
        c->bar = std::make_unique<QtProgressBar>(c->box, "bar", QRect{0, 0, CellWidth - 20, 16});
        lines->addWidget(c->bar->widget());
        c->status = line("status");
        c->chip = line("chip");
        c->detail = line("detail");
        c->detail->setWordWrap(true);
        c->verdict = std::make_unique<QtLabel>(c->box, "verdict", QRect{0, 0, CellWidth - 20, 20}, "MS Sans Serif");
        c->verdict->setOpaque(false);
        c->verdict->setAlignment(Alignment::Centre);
        c->verdict->setFontStyle(Bold);
        c->verdict->setFontHeight(VerdictFontHeight);
        lines->addWidget(c->verdict->widget());
        c->counter = line("counter");
        auto* buttons = new QHBoxLayout;
        c->start = new QPushButton(Utf8(StartCaption), c->box);
        c->start->setObjectName(QStringLiteral("start"));
        c->stop = new QPushButton(Utf8(StopCaption), c->box);
        c->stop->setObjectName(QStringLiteral("stop"));
        for (QPushButton* b : {c->start, c->stop}) {
            b->setAutoDefault(false);
            b->setFont(font());
            buttons->addWidget(b);
        }
        lines->addLayout(buttons);
        // The lambdas capture the slot number, not the port index, because the board addresses
        // ports by slot.
        const int s = static_cast<int>(slot);
        connect(c->start, &QPushButton::clicked, this, [this, s] { board_.startPort(s); });
        connect(c->stop, &QPushButton::clicked, this, [this, s] { board_.stopPort(s); });
        // Slot 5 goes to row 5 / 4 = 1, column 5 % 4 = 1.
        gridLayout_->addWidget(c->box, s / GridColumns, s % GridColumns);
        cells_.push_back(std::move(c));
    }
}

void StationWindow::showLine(int slot, CellLine line, const std::string& text) {
    StationCell& c = cell(slot);
    switch (line) {
    case CellLine::Status: c.status->setText(Utf8(text)); break;
    case CellLine::Chip: c.chip->setText(Utf8(text)); break;
    case CellLine::Detail: c.detail->setText(Utf8(text)); break;
    case CellLine::None: break;
    }
}

void StationWindow::showNextStep(int slot, const std::string& text) {
    // Whole in the line's tip too.
    cell(slot).detail->setText(Utf8(text));
    cell(slot).detail->setToolTip(Utf8(text));
}

// A negative slot writes the totals for all ports instead of one cell's counter.
void StationWindow::showCounts(int slot, const std::string& text) {
    (slot >= 0 ? cell(slot).counter : totals)->setText(Utf8(text));
}

void StationWindow::enableCell(int slot, bool start, bool stop) {
    cell(slot).start->setEnabled(start);
    cell(slot).stop->setEnabled(stop);
}

void StationWindow::enableControls(bool canStartAll, bool canStopAll, bool choose) {
    startAll->setEnabled(canStartAll);
    stopAll->setEnabled(canStopAll);
    // The list and repeat are enabled together because changing either one rebuilds the board.
    portList->setEnabled(choose);
    repeat->setEnabled(choose);
}

// Queued, so the close happens after the current call returns; closeEvent then asks the board
// again.
void StationWindow::closeLater() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void StationWindow::closeEvent(QCloseEvent* event) {
    switch (board_.requestClose()) {
    // On Wait the window stays open. On Already the close is accepted without emitting closed
    // again.
    case StationBoard::Close::Wait: event->ignore(); return;
    case StationBoard::Close::Now: event->accept(); emit closed(); return;
    case StationBoard::Close::Already: event->accept(); return;
    }
}

}  // namespace torvane
