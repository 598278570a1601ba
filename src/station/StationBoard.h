#pragma once
// What a station window does apart from drawing, once for every window
// system: the station behind the grid (made again when the ports or the
// mode change, and only while no port runs), each port's start and stop,
// the engine's reports taken on the window's thread into the cells, the
// counts of modules done and failed, which buttons can act, and a close that
// waits for every port. Qt (src/qt) and Win32 (src/win32ui) make the widgets,
// pass their events on to the board and draw for it (StationSurface).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "station/Station.h"
#include "station/StationReports.h"
#include "ui/Controls.h"
#include "ui/WindowRun.h"

namespace torvane {

class Platform;

class StationSurface {
public:
    virtual ~StationSurface() = default;
    // A new grid: one cell for each port, in this order (port indexes).
    virtual void makeCells(const std::vector<int>& ports) = 0;
    // The new grid has its texts: the window takes its size around it.
    virtual void layOut() = 0;
    // A cell's progress bar and verdict; the cell must exist.
    virtual ProgressBar& bar(int slot) = 0;
    virtual Label& verdict(int slot) = 0;
    // A text line of a cell.
    virtual void showLine(int slot, CellLine line, const std::string& text) = 0;
    // What to do after a failure, in the cell's detail line.
    virtual void showNextStep(int slot, const std::string& text) = 0;
    // The counts of a cell's port; slot -1: of all ports.
    virtual void showCounts(int slot, const std::string& text) = 0;
    // Which of a cell's buttons can act.
    virtual void enableCell(int slot, bool start, bool stop) = 0;
    // Which of the window's own controls can act; `choose`: the port list
    // and the repeat box.
    virtual void enableControls(bool startAll, bool stopAll, bool choose) = 0;
    // Asks for the window's close again from the event loop.
    virtual void closeLater() = 0;
};

class StationBoard {
public:
    // Every run's record goes into the run log of `platform`. The reports
    // come to the window's thread through `window`.
    StationBoard(Platform& platform, StationSettings settings, StationSurface& surface, WindowThread& window);
    // Stops every port and waits for their workers.
    ~StationBoard();
    StationBoard(const StationBoard&) = delete;
    StationBoard& operator=(const StationBoard&) = delete;

    // New cells and a new station for `ports` (port indexes, one cell
    // each); nothing while a port runs (the choice is locked then).
    void rebuild(std::vector<int> ports);
    // Keep each port going, module after module; the next rebuild uses it.
    void setRepeat(bool on) { settings_.repeat = on; }

    void startPort(int slot);  // not while it runs, nor while a close waits
    void stopPort(int slot);   // at its next wait, with " User Abort !! "
    void startAll();
    void stopAll();
    int size() const { return static_cast<int>(ports_.size()); }
    bool running(int slot) const { return running_.at(static_cast<std::size_t>(slot)); }
    bool anyRunning() const;

    enum class Close {
        Wait,     // ports run: they stop at their next wait, the close follows
        Now,      // close the window: every port has ended and released its line
        Already,  // it closed before
    };
    // The window is asked to close.
    Close requestClose();

private:
    // A report, on the window's thread; dropped unless its station is the current one.
    void take(const StationReport& report);
    void showVerdict(int slot, const PortReport& report);
    void showEnded(int slot);
    void showButtons();
    void showCounts(int slot);

    Platform& platform_;
    StationSettings settings_;
    StationSurface& surface_;
    WindowThread& window_;
    std::vector<int> ports_;                // by slot
    std::vector<bool> running_;             // by slot: started and its worker not yet ended
    std::map<int, StationCounts> counts_;   // by port index; kept when the grid changes
    int generation_ = 0;                    // which station's reports are taken
    bool closePending_ = false;
    bool closedForGood_ = false;
    std::unique_ptr<StationReportRelay> relay_;  // outlives the station that reports to it
    std::unique_ptr<Station> station_;
    // Reports still queued to the window's thread are dropped once the board is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

}  // namespace torvane
