/*
 * Runs a station window's grid. rebuild makes the cells, a Station over the chosen ports and a
 * StationReportRelay that posts each engine report to the window's thread. There, take routes each
 * report into its slot's cell. running_ is set by startPort on the window's thread and cleared
 * only when that port's PortEnded report arrives, so the buttons and the close follow the workers'
 * real end. A close asked for while ports run stops them and returns Wait; once the last port
 * ends, showEnded asks for the close again, and requestClose then returns Now.
 */
#include "station/StationBoard.h"

#include <algorithm>

#include "platform/Platform.h"

namespace torvane {

StationBoard::StationBoard(Platform& platform, StationSettings settings, StationSurface& surface, WindowThread& window)
    : platform_(platform), settings_(std::move(settings)), surface_(surface), window_(window) {}

// Station's destructor stops every port and joins its worker, so once this reset returns no worker
// can still call the relay.
StationBoard::~StationBoard() {
    // The workers report to the relay, which queues to the window: both must outlive them.
    station_.reset();
}

bool StationBoard::anyRunning() const { return std::find(running_.begin(), running_.end(), true) != running_.end(); }

void StationBoard::rebuild(std::vector<int> ports) {
    // A rebuild while any port runs is silently ignored; the caller's port list is then not
    // applied.
    if (anyRunning()) return;
    station_.reset();
    // The generation is raised before the new relay is made, so reports still queued from the old
    // station carry the old number and take drops them.
    ++generation_;
    ports_ = std::move(ports);
    running_.assign(ports_.size(), false);
    surface_.makeCells(ports_);
    for (int slot = 0; slot < size(); ++slot) showCounts(slot);
    // An empty port list leaves station_ null, and startPort and stopPort then do nothing.
    if (!ports_.empty()) {
        relay_ = std::make_unique<StationReportRelay>(
            platform_.recordFiles(), generation_,
            [this, alive = std::weak_ptr<int>(alive_)](std::unique_ptr<StationReport> r) {
                // The report is moved into a shared_ptr so the posted lambda can be copied; once
                // the board is destroyed alive_ has expired and a lambda still in the queue does
                // nothing.
                window_.post([this, alive, report = std::shared_ptr<StationReport>(std::move(r))] {
                    if (!alive.expired()) take(*report);
                });
            });
        station_ = std::make_unique<Station>(platform_, settings_, ports_, *relay_);
    }
    showCounts(-1);
    showButtons();
    surface_.layOut();
}

void StationBoard::startPort(int slot) {
    if (running(slot) || !station_ || closePending_) return;
    // The slot counts as running from here until its PortEnded report, even if the worker has not
    // begun yet.
    running_.at(static_cast<std::size_t>(slot)) = true;
    Label& verdict = surface_.verdict(slot);
    verdict.setOpaque(false);
    verdict.setCaption("");
    surface_.showLine(slot, CellLine::Detail, "");
    ProgressBar& bar = surface_.bar(slot);
    bar.setState(BarState::Normal);
    bar.setPosition(0);
    showButtons();
    station_->start(slot);
}

void StationBoard::stopPort(int slot) {
    if (station_ && running(slot)) station_->stop(slot);
}

void StationBoard::startAll() {
    for (int slot = 0; slot < size(); ++slot) startPort(slot);
}

void StationBoard::stopAll() {
    for (int slot = 0; slot < size(); ++slot) stopPort(slot);
}

// While ports run, every call returns Wait and no port can be started. The last showEnded calls
// closeLater, the next call returns Now after waiting for port release, and any call after that
// returns Already.
StationBoard::Close StationBoard::requestClose() {
    if (anyRunning()) {
        closePending_ = true;
        if (station_) station_->stop();
        showButtons();
        return Close::Wait;
    }
    if (closedForGood_) return Close::Already;
    closedForGood_ = true;
    closePending_ = false;
    // Every port has ended: this wait is for the release of a port whose
    // stopped exchange is still settling, at most that exchange's own wait.
    if (station_) station_->wait();
    return Close::Now;
}

void StationBoard::take(const StationReport& r) {
    // Reports from a station replaced by rebuild are ignored here.
    if (r.generation != generation_) return;
    switch (r.kind) {
    case StationReport::Kind::Text: {
        const CellLine line = CellLineOf(r.what);
        if (line != CellLine::None) surface_.showLine(r.slot, line, r.value);
        break;
    }
    case StationReport::Kind::Bar: ShowBar(surface_.bar(r.slot), r.position, r.maximum, r.state); break;
    case StationReport::Kind::RunEnded: showVerdict(r.slot, r.run); break;
    case StationReport::Kind::WaitingForNext:
        surface_.showLine(r.slot, CellLine::Status, std::string(WaitingForNextText));
        break;
    case StationReport::Kind::PortEnded: showEnded(r.slot); break;
    }
}

void StationBoard::showVerdict(int slot, const PortReport& report) {
    ShowVerdict(surface_.verdict(slot), report);
    if (!report.next.empty()) surface_.showNextStep(slot, report.next);
    // Counts are kept by port index, not by slot, so a port that stays through a rebuild keeps its
    // tally.
    counts_[ports_.at(static_cast<std::size_t>(slot))].count(report);
    showCounts(slot);
    showCounts(-1);
}

void StationBoard::showEnded(int slot) {
    running_.at(static_cast<std::size_t>(slot)) = false;
    showButtons();
    // Leave this report's handler first; the close then comes from the event loop.
    if (closePending_ && !anyRunning()) surface_.closeLater();
}

void StationBoard::showButtons() {
    const bool any = anyRunning();
    // Start all can act while at least one port is idle.
    const bool idle = std::find(running_.begin(), running_.end(), false) != running_.end();
    for (int slot = 0; slot < size(); ++slot) surface_.enableCell(slot, !running(slot) && !closePending_, running(slot));
    // Other ports or another mode make another station: not while one runs.
    surface_.enableControls(idle && !closePending_, any, !any);
}

void StationBoard::showCounts(int slot) {
    if (slot >= 0) {
        // operator[] gives a port that has no count yet a zeroed entry.
        surface_.showCounts(slot, counts_[ports_.at(static_cast<std::size_t>(slot))].text());
        return;
    }
    StationCounts all;
    // The total also includes ports counted under an earlier grid that are no longer shown.
    for (const auto& [port, n] : counts_) all += n;
    surface_.showCounts(-1, all.text());
}

}  // namespace torvane
