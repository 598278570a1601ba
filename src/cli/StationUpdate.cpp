#include "cli/StationUpdate.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/TextTable.h"
#include "formats/ComName.h"
#include "platform/Platform.h"
#include "shell/ExitCodes.h"
#include "station/Station.h"
#include "ui/RunRecord.h"

namespace torvane::cli {

namespace {

// How often the main thread looks for Ctrl-C while the ports work.
constexpr auto InterruptPoll = std::chrono::milliseconds(20);
constexpr int BarWidth = 30;
constexpr std::size_t TextWidth = 48;  // of a live row's text; longer texts are cut
constexpr std::string_view WaitingForNextText = "take the module off and put the next one on";
constexpr std::string_view NoModuleText = "no module";

// Everything the ports show, printed so that a person and a script can follow
// it: on a terminal one row per port redrawn in place, else one whole line per
// change, prefixed with its port; progress and results on stdout, a failed
// run's verdict on stderr as `update` prints it for one port. A port's thread
// only notes what changed, under a short lock; a printing thread of its own
// writes it out, so a stdout nobody reads holds up the printing, never a run.
class StationPrinter : public StationObserver {
public:
    StationPrinter(Platform& platform, const StationUpdateOptions& options)
        : files_(platform.recordFiles()), options_(options),
          terminal_(!options.json && platform.terminal().stdoutIsTerminal()), ports_(options.ports.size()) {
        for (std::size_t i = 0; i < ports_.size(); ++i) ports_[i].name = ComName(options.ports[i]);
        if (terminal_) {
            std::string rows;
            for (std::size_t i = 0; i < ports_.size(); ++i) rows += row(i) + "\n";
            pending_.push_back({stdout, rows});
        }
        printing_ = std::thread([this] { print(); });
    }
    ~StationPrinter() override { stopPrinting(); }
    StationPrinter(const StationPrinter&) = delete;
    StationPrinter& operator=(const StationPrinter&) = delete;

    void text(int slot, std::string_view what, std::string_view value) override {
        std::lock_guard lock(mutex_);
        PortState& p = ports_.at(static_cast<std::size_t>(slot));
        auto& last = p.last[std::string(what)];
        if (last == value) return;
        last = value;
        if (what == "port") return;  // the prefix says it already
        show(slot, std::string(what) + ": " + std::string(value));
    }

    void bar(int slot, int position, int maximum, BarState) override {
        if (!terminal_) return;
        std::lock_guard lock(mutex_);
        PortState& p = ports_.at(static_cast<std::size_t>(slot));
        const int percent = maximum > 0 ? std::clamp(position, 0, maximum) * 100 / maximum : 0;
        if (percent == p.percent && maximum == p.maximum) return;
        p.percent = percent;
        p.maximum = maximum;
        redraw();
    }

    void runEnded(int slot, const PortReport& report) override {
        if (options_.logFile) {
            std::string failure;
            {
                std::lock_guard log(logMutex_);
                failure = files_.appendLine(*options_.logFile, report.record);
            }
            std::lock_guard lock(mutex_);
            if (!failure.empty() && logFailure_.empty()) logFailure_ = failure;
        }
        std::lock_guard lock(mutex_);
        runs_.push_back(report);
        PortState& p = ports_.at(static_cast<std::size_t>(slot));
        // The next module's run tells its own facts, even where they match this one's.
        p.last.clear();
        const std::string verdict = "verdict: " + report.verdict;
        if (options_.json) {
            pending_.push_back({stdout, report.record + "\n"});
        } else if (terminal_) {
            // A finished row: its verdict, with a full bar after a success and none after a failure.
            p.shown = verdict;
            p.percent = report.success ? 100 : 0;
            p.maximum = report.success ? 1 : 0;
            redraw();
        } else {
            pending_.push_back({report.success ? stdout : stderr, p.name + ": " + verdict + "\n"});
        }
        printable_.notify_one();
    }

    void waitingForNext(int slot) override {
        std::lock_guard lock(mutex_);
        show(slot, "station: " + std::string(WaitingForNextText));
    }

    void portEnded(int) override {
        std::lock_guard lock(mutex_);
        ++ended_;
        changed_.notify_all();
    }

    // Until every port has ended; Ctrl-C stops them all.
    void waitForEnd(Station& station, const Interrupts& interrupts) {
        std::unique_lock lock(mutex_);
        bool stopping = false;
        while (ended_ < ports_.size()) {
            changed_.wait_for(lock, InterruptPoll);
            if (interrupts.requested() && !stopping) {
                stopping = true;
                lock.unlock();
                station.stop();
                lock.lock();
            }
        }
    }

    // Once every port has ended: the table of every module's run, a port
    // without one included, the totals, and what to do after each failure.
    // Returns the exit code.
    int finish() {
        stopPrinting();  // what the runs showed is out first
        std::lock_guard lock(mutex_);
        std::vector<std::vector<std::string>> table{{"port", "chip", "image", "verdict", "time"}};
        for (std::size_t slot = 0; slot < ports_.size(); ++slot) {
            bool any = false;
            for (const PortReport& r : runs_) {
                if (r.slot != static_cast<int>(slot)) continue;
                any = true;
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%.1f s", r.seconds);
                table.push_back({r.portName, r.chip.empty() ? "-" : r.chip, r.image.empty() ? "-" : r.image, r.verdict, seconds});
            }
            if (!any) table.push_back({ports_[slot].name, "-", "-", std::string(NoModuleText), "-"});
        }
        std::string text = (terminal_ ? "\n" : "") + AlignedColumns(table);
        const Totals totals = count();
        text += totals.text() + "\n";
        // With --json, stdout holds the records alone.
        Write(options_.json ? stderr : stdout, text);

        std::string advice;
        for (const PortReport& r : runs_)
            if (!r.next.empty()) advice += r.portName + ": " + r.next + "\n";
        if (!logFailure_.empty())
            advice += "torvane-cli update: some runs were not recorded: " + logFailure_ +
                      "\nNext: give --log a file in a folder you may write to.\n";
        Write(stderr, advice);

        // A stop cuts runs short on every port: the station ends as one stopped run does.
        if (totals.stopped > 0) return ExitAborted;
        if (totals.failed > 0) return ExitSomePortsFailed;
        return logFailure_.empty() ? ExitProgrammed : ExitLogFailed;
    }

private:
    struct PortState {
        std::string name;
        std::map<std::string, std::string, std::less<>> last;
        std::string shown;  // the live row's text
        int percent = 0, maximum = 0;
    };

    struct Output {
        std::FILE* stream;
        std::string text;
    };

    // What the station's runs came to.
    struct Totals {
        int ports = 0, modules = 0, programmed = 0, done = 0, failed = 0, stopped = 0, withoutModule = 0;
        // "3 ports: 2 programmed, 1 failed"; "2 ports, 5 modules: ..." when
        // ports saw more or fewer modules than one each (--repeat).
        std::string text() const {
            std::string t = Counted(ports, "port");
            if (modules != ports || withoutModule > 0) t += ", " + Counted(modules, "module");
            t += ": " + std::to_string(programmed) + " programmed, " + std::to_string(failed) + " failed";
            if (done > 0) t += ", " + std::to_string(done) + " done already";
            if (stopped > 0) t += ", " + std::to_string(stopped) + " stopped";
            if (withoutModule > 0) t += ", " + Counted(withoutModule, "port") + " without a module";
            return t;
        }
    };

    static std::string Counted(int n, const std::string& thing) {
        return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
    }

    Totals count() const {
        Totals t;
        t.ports = static_cast<int>(ports_.size());
        t.modules = static_cast<int>(runs_.size());
        for (const PortReport& r : runs_) {
            if (r.outcome == Outcome::Programmed) ++t.programmed;
            else if (r.success) ++t.done;
            // A run the user stopped says nothing about its module.
            else if (r.outcome == Outcome::Aborted) ++t.stopped;
            else ++t.failed;
        }
        for (std::size_t slot = 0; slot < ports_.size(); ++slot)
            if (std::none_of(runs_.begin(), runs_.end(),
                             [&](const PortReport& r) { return r.slot == static_cast<int>(slot); }))
                ++t.withoutModule;
        return t;
    }

    // A line for the port: its own line in a log, its row on a terminal.
    // Called with the lock held.
    void show(int slot, const std::string& line) {
        if (options_.json) return;
        PortState& p = ports_.at(static_cast<std::size_t>(slot));
        if (!terminal_) {
            pending_.push_back({stdout, p.name + ": " + line + "\n"});
            printable_.notify_one();
            return;
        }
        p.shown = line;
        redraw();
    }

    std::string row(std::size_t i) const {
        const PortState& p = ports_[i];
        std::string text = p.shown.size() > TextWidth ? p.shown.substr(0, TextWidth - 3) + "..." : p.shown;
        text.resize(TextWidth, ' ');
        std::string line = p.name + std::string(p.name.size() < 7 ? 7 - p.name.size() : 1, ' ') + text;
        if (p.maximum > 0) {
            const int filled = p.percent * BarWidth / 100;
            line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(BarWidth - filled), '.') + "] " + std::to_string(p.percent) + "%";
        }
        return line;
    }

    // The rows are drawn again by the printing thread, once for any number
    // of changes since it last drew them. Called with the lock held.
    void redraw() {
        redraw_ = true;
        printable_.notify_one();
    }

    // Back up over every row and draw them again: one write.
    std::string rows() const {
        std::string out = "\033[" + std::to_string(ports_.size()) + "A";
        for (std::size_t i = 0; i < ports_.size(); ++i) out += "\r\033[K" + row(i) + "\n";
        return out;
    }

    // The printing thread: writes what the ports queued, without the lock.
    void print() {
        std::unique_lock lock(mutex_);
        for (;;) {
            printable_.wait(lock, [this] { return !pending_.empty() || redraw_ || closing_; });
            if (pending_.empty() && !redraw_) return;  // closing, and everything is out
            std::deque<Output> out;
            out.swap(pending_);
            std::string drawn = redraw_ ? rows() : std::string();
            redraw_ = false;
            lock.unlock();
            for (const Output& o : out) Write(o.stream, o.text);
            if (!drawn.empty()) Write(stdout, drawn);
            lock.lock();
        }
    }

    // Ends the printing thread once everything queued is out.
    void stopPrinting() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        printable_.notify_one();
        if (printing_.joinable()) printing_.join();
    }

    static void Write(std::FILE* stream, const std::string& s) {
        if (s.empty()) return;
        std::fwrite(s.data(), 1, s.size(), stream);
        std::fflush(stream);
    }

    RecordFiles& files_;
    const StationUpdateOptions& options_;
    const bool terminal_;
    std::mutex mutex_;                   // the state below; never held while writing
    std::condition_variable changed_;    // a port ended
    std::condition_variable printable_;  // something to print, or the end of printing
    std::vector<PortState> ports_;
    std::vector<PortReport> runs_;
    std::size_t ended_ = 0;
    std::string logFailure_;
    std::deque<Output> pending_;
    bool redraw_ = false;
    bool closing_ = false;
    std::mutex logMutex_;  // one record appended at a time
    std::thread printing_;
};

}  // namespace

int RunStationUpdate(Platform& platform, const StationUpdateOptions& options, const Interrupts& interrupts) {
    StationPrinter printer(platform, options);
    {
        Station station(platform, StationSettings{options.front, options.identity, options.repeat}, options.ports, printer);
        station.start();
        printer.waitForEnd(station, interrupts);
        station.wait();
    }
    return printer.finish();
}

}  // namespace torvane::cli
