/*
 * Carries a port's engine reports to the window's thread and turns them into what a cell shows.
 * StationReportRelay is the observer a station reports to. Each call, on a worker thread, packs
 * its arguments into a StationReport stamped with the relay's generation and hands it to the post
 * function. A finished run's record is first appended to the run log. The free functions map a
 * report to a cell line, colours and counts, and build the port list a window offers.
 */
#include "station/StationReports.h"

#include <algorithm>
#include <cstdio>

#include "formats/ComName.h"
#include "platform/Platform.h"
#include "serial/PortDiscovery.h"

namespace torvane {

StationReportRelay::StationReportRelay(RecordFiles& files, int generation, Post post)
    : files_(files), generation_(generation), post_(std::move(post)) {}

std::unique_ptr<StationReport> StationReportRelay::report(StationReport::Kind kind, int slot) const {
    auto r = std::make_unique<StationReport>();
    r->kind = kind;
    // The stamp lets the board tell reports of the current station from those of one it has
    // replaced.
    r->generation = generation_;
    r->slot = slot;
    return r;
}

void StationReportRelay::text(int slot, std::string_view what, std::string_view value) {
    auto r = report(StationReport::Kind::Text, slot);
    r->what = what;
    r->value = value;
    post_(std::move(r));
}

void StationReportRelay::bar(int slot, int position, int maximum, BarState state) {
    auto r = report(StationReport::Kind::Bar, slot);
    r->position = position;
    r->maximum = maximum;
    r->state = state;
    post_(std::move(r));
}

void StationReportRelay::runEnded(int slot, const PortReport& run) {
    // An empty record is not logged. A failed append is only printed to stderr; the verdict is
    // posted either way.
    if (!run.record.empty()) {
        const std::string path = files_.runLogPath();
        if (const std::string failure = files_.appendLine(path, run.record); !failure.empty())
            std::fprintf(stderr, "torvane: the run on %s was not recorded in %s: %s\n", run.portName.c_str(),
                         path.c_str(), failure.c_str());
    }
    auto r = report(StationReport::Kind::RunEnded, slot);
    r->run = run;
    post_(std::move(r));
}

void StationReportRelay::waitingForNext(int slot) { post_(report(StationReport::Kind::WaitingForNext, slot)); }

void StationReportRelay::portEnded(int slot) { post_(report(StationReport::Kind::PortEnded, slot)); }

// Any other name maps to None, and take then shows nothing for it.
CellLine CellLineOf(std::string_view what) {
    // The loader's front end says on its message line what the others say
    // in the status panel.
    if (what == "status" || what == "message") return CellLine::Status;
    if (what == "device") return CellLine::Chip;
    // A box the port's run would have shown is said in the cell: a station
    // must not stop every port for one that cannot be opened.
    if (what == "detail" || what == "message box" || what == "notice") return CellLine::Detail;
    return CellLine::None;
}

// Green on success, red otherwise, always with a white font.
VerdictColours VerdictColoursOf(const PortReport& report) { return {report.success ? ClGreen : ClRed, ClWhite}; }

void ShowBar(ProgressBar& bar, int position, int maximum, BarState state) {
    bar.setMaximum(maximum);
    bar.setPosition(position);
    bar.setState(state);
}

void ShowVerdict(Label& verdict, const PortReport& report) {
    const VerdictColours colours = VerdictColoursOf(report);
    verdict.setCaption(report.verdict);
    verdict.setBackground(colours.background);
    verdict.setFontColour(colours.font);
    verdict.setOpaque(true);
}

void StationCounts::count(const PortReport& report) {
    // A run that ended Aborted, such as one cut short by Stop, is counted neither as done nor as
    // failed.
    if (report.success) ++done;
    else if (report.outcome != Outcome::Aborted) ++failed;
}

StationCounts& StationCounts::operator+=(const StationCounts& other) {
    done += other.done;
    failed += other.failed;
    return *this;
}

std::string StationCounts::text() const {
    return std::to_string(done) + " done, " + std::to_string(failed) + " failed";
}

// Ports the enumerator lists come first, each index once. Chosen ports it does not list are then
// added with their device path from portNames and marked chosen, so a chosen port that is absent
// still shows and stays chosen.
std::vector<StationPortEntry> StationPortList(Platform& platform, const std::vector<int>& chosen) {
    const auto isChosen = [&](int index) { return std::find(chosen.begin(), chosen.end(), index) != chosen.end(); };
    std::vector<StationPortEntry> list;
    const auto listed = [&](int index) {
        return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.portIndex == index; });
    };
    // The same listing the port dialog shows.
    const std::unique_ptr<PortEnumerator> enumerator = platform.portEnumerator();
    for (const ComPort& p : ListComPorts(*enumerator)) {
        const int index = p.portIndex();
        if (listed(index)) continue;
        list.push_back({index, p.portName + "   " + p.friendlyName, p.devicePath, isChosen(index)});
    }
    for (int index : chosen) {
        if (listed(index)) continue;
        const std::string path = platform.portNames().devicePathOf(index);
        // Such an entry has no friendly name: its text is the COM name followed by the device
        // path.
        list.push_back({index, ComName(index) + "   " + path, path, true});
    }
    return list;
}

}  // namespace torvane
