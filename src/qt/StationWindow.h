#pragma once
// The station window (`torvane --station`): several ports updated at once,
// one module on each, beside the three front ends. A grid shows each chosen
// port with its progress bar, status text, verdict and the modules done and
// failed on it; START and STOP act on every port or on one.
//
// What the window does lives in its board (station/StationBoard.h); the
// window makes the widgets, passes their events on and draws.

#include <QMainWindow>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/Station.h"
#include "station/StationBoard.h"
#include "station/StationCommandLine.h"
#include "station/StationReports.h"
#include "qt/QtControls.h"
#include "qt/QtWindowThread.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace torvane {

class Platform;

// One port of the grid.
struct StationCell {
    int portIndex = 0;
    QGroupBox* box = nullptr;
    QLabel* device = nullptr;   // the device path
    std::unique_ptr<QtProgressBar> bar;
    QLabel* status = nullptr;   // the status text of the port's front end
    QLabel* chip = nullptr;     // the device as the run learned it
    QLabel* detail = nullptr;   // why a port or a module failed
    std::unique_ptr<QtLabel> verdict;
    QLabel* counter = nullptr;  // modules done and failed on this port
    QPushButton* start = nullptr;
    QPushButton* stop = nullptr;
};

class StationWindow : public QMainWindow, private StationSurface {
    Q_OBJECT
public:
    // `chosen`: the ports checked at first (those given on the command line);
    // the others present are listed unchecked. Every run's record goes into
    // the run log of `platform`.
    StationWindow(Platform& platform, StationSettings settings, std::vector<int> chosen = {},
                  QWidget* parent = nullptr);
    // Stops every port and waits for their workers.
    ~StationWindow() override;
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;

    int cellCount() const { return static_cast<int>(cells_.size()); }
    StationCell& cell(int slot) { return *cells_.at(static_cast<std::size_t>(slot)); }
    bool running(int slot) const { return board_.running(slot); }
    bool anyRunning() const { return board_.anyRunning(); }

    QListWidget* portList;   // the ports present, checked when chosen
    QCheckBox* repeat;       // keep each port going, module after module
    QPushButton* startAll;
    QPushButton* stopAll;
    QLabel* totals;          // modules done and failed on all ports

signals:
    // The window has closed for good: every port had ended.
    void closed();

protected:
    // A close during runs stops them all and is put off until every port
    // has ended, so the GUI stays live while the runs reach their next wait.
    void closeEvent(QCloseEvent* event) override;

private:
    void fillPortList(const std::vector<int>& chosen);
    std::vector<int> checkedPorts() const;

    // StationSurface.
    void makeCells(const std::vector<int>& ports) override;
    void layOut() override { adjustSize(); }
    ProgressBar& bar(int slot) override { return *cell(slot).bar; }
    Label& verdict(int slot) override { return *cell(slot).verdict; }
    void showLine(int slot, CellLine line, const std::string& text) override;
    void showNextStep(int slot, const std::string& text) override;
    void showCounts(int slot, const std::string& text) override;
    void enableCell(int slot, bool start, bool stop) override;
    void enableControls(bool startAll, bool stopAll, bool choose) override;
    void closeLater() override;

    Platform& platform_;
    std::map<int, QString> devicePaths_;  // by port index, from the listing
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    std::vector<std::unique_ptr<StationCell>> cells_;
    QtWindowThread thread_;
    StationBoard board_;  // last: its workers report into what is above
};

}  // namespace torvane
