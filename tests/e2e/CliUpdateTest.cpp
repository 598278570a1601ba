// torvane-cli update against torvane-bootsim, both as separate programs, the
// way a technician runs them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "TempConfigDir.h"
#include "platform/posix/SettingsFile.h"
#include "shell/SettingsStore.h"

namespace {

using namespace torvane::test;

// Lines torvane-cli prints as a run reaches a step: its first wake-up, and
// the 204 before its wait.
constexpr const char* SearchStarted = "status: Try 0";
constexpr const char* EnteringProgrammingMode = "status: Entry in PrgMode";

// A process of this user that holds `device` open where the updater cannot see
// it: one that may not be dumped keeps its open files from other processes,
// as another user's program does. Its pid once the device is open.
pid_t HoldOutOfSight(const std::string& device) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (::prctl(PR_SET_DUMPABLE, 0) != 0 || ::open(device.c_str(), O_RDWR | O_NOCTTY) < 0) ::_exit(1);
        (void)!::write(ready[1], "", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte;
    const bool opened = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (pid > 0 && !opened) Wait(pid);
    return opened ? pid : -1;
}

class CliUpdate : public ::testing::Test {
protected:
    torvane::test::TempConfigDir config;
    Process sim;

    // A simulated module on COM7 with the given extra options.
    void Module(std::vector<std::string> options) {
        std::vector<std::string> argv{TORVANE_BOOTSIM, "--com", "COM7"};
        argv.insert(argv.end(), options.begin(), options.end());
        sim = Spawn(argv);
        ASSERT_GT(sim.pid, 0);
        ASSERT_EQ(ReadLine(sim.out).rfind("/dev/", 0), 0u);  // the device path comes first
    }
    void TearDown() override {
        if (sim.pid > 0) {
            ::kill(sim.pid, SIGTERM);
            Wait(sim.pid);
        }
    }
    // With `interruptAt`, Ctrl-C comes as the updater prints a line starting
    // so: at that step of the run however long the start took, not after a
    // time a loaded machine may well need for the start alone.
    static Result Update(std::vector<std::string> options, const char* interruptAt = nullptr) {
        std::vector<std::string> argv{TORVANE_CLI, "update"};
        argv.insert(argv.end(), options.begin(), options.end());
        Process p = Spawn(argv);
        std::string seen;
        if (interruptAt != nullptr) {
            for (std::string line; ReadLine(p.out, line);) {
                seen += line + "\n";
                if (line.starts_with(interruptAt)) {
                    ::kill(p.pid, SIGINT);
                    break;
                }
            }
        }
        Result r = Finish(p);
        r.out = seen + r.out;
        return r;
    }
};

TEST_F(CliUpdate, ProgramsTheModuleAndSaysSo) {
    Module({"--chip", "252", "--loader-version", "10", "--hardware", "26", "--preparation", "0x84"});
    const Result r = Update({"--port", "COM7", "--as", "main", "--trace"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("device: Found 33FJ64"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind("verdict:")), "verdict:  Program Ok \n");
    // The trace shows the wake-up going out and the identity coming back.
    EXPECT_NE(r.err.find("-> C2\n"), std::string::npos) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find("<- 56 0A FC 1A 84 4B"), std::string::npos) << r.err.substr(0, 300);
}

TEST_F(CliUpdate, ExitCodesNameTheFailure) {
    Module({"--chip", "252", "--hardware", "5"});
    EXPECT_EQ(Update({"--port", "COM7"}).exitCode, 11);  // board not suitable
    EXPECT_EQ(Update({"--port", "COM99"}).exitCode, 4);  // nothing behind COM99
    const Result usage = Update({"--port", "LPT1"});
    EXPECT_EQ(usage.exitCode, 2);
}

TEST_F(CliUpdate, CtrlCStopsTheRunAsStopWould) {
    Module({"--silent"});
    const Result r = Update({"--port", "COM7", "--as", "main"}, SearchStarted);
    EXPECT_EQ(r.exitCode, 5) << r.out;
    EXPECT_NE(r.err.find("User Abort !!"), std::string::npos) << r.err;  // a run that did not program is a failure
}

TEST_F(CliUpdate, CtrlCDuringTheWaitAfter204StopsTheRun) {
    Module({"--mute", "2"});  // found at once, then silent to the 204 for 2 s
    const Result r = Update({"--port", "COM7", "--as", "main"}, EnteringProgrammingMode);
    EXPECT_EQ(r.exitCode, 5) << r.out;
    EXPECT_NE(r.err.find("User Abort !!"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Program Ok"), std::string::npos) << r.out;
}

// A device path instead of a COM name: the simulator's own pseudo-terminal,
// once under the COM name the port map gives it and once with no name at all.
TEST_F(CliUpdate, APortMayBeGivenAsADevicePath) {
    Process plain = Spawn({TORVANE_BOOTSIM});
    ASSERT_GT(plain.pid, 0);
    const std::string unnamed = ReadLine(plain.out);
    const Result direct = Update({"--port", unnamed, "--as", "main"});
    ::kill(plain.pid, SIGTERM);
    Wait(plain.pid);
    EXPECT_EQ(direct.exitCode, 0) << direct.out << direct.err;
    EXPECT_NE(direct.out.find(" (" + unnamed + ")\n"), std::string::npos) << direct.out;
    EXPECT_EQ(direct.out.substr(direct.out.rfind("verdict:")), "verdict:  Program Ok \n");

    Process mapped = Spawn({TORVANE_BOOTSIM, "--com", "COM7"});
    ASSERT_GT(mapped.pid, 0);
    const std::string device = ReadLine(mapped.out);
    const Result named = Update({"--port", device, "--as", "main"});
    ::kill(mapped.pid, SIGTERM);
    Wait(mapped.pid);
    EXPECT_EQ(named.exitCode, 0) << named.out << named.err;
    EXPECT_TRUE(named.out.starts_with("port: COM7 (")) << named.out;

    // An adapter that is not plugged in fails as an unusable port does.
    const Result missing = Update({"--port", "/dev/no-such-adapter"});
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_NE(missing.err.find("no such device /dev/no-such-adapter"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("torvane-cli ports"), std::string::npos) << missing.err;
    const Result unknown = Update({"--port", "ttyUSB0"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("ln -s"), std::string::npos) << unknown.err;  // how to map it
    EXPECT_NE(unknown.err.find("torvane-cli ports"), std::string::npos) << unknown.err;
}

nlohmann::json LastRecord(const std::filesystem::path& log, std::size_t expectedLines);

// Every failure: its verdict unchanged on stderr, each fact once, one line on
// what to do next that fits the cause, and a record of the run that names
// the device it reached, why it could not be used and who held it. Where
// this test runs as root, the updater runs as another user for the cases
// that need one, so that this test's own process is another user's program.
TEST_F(CliUpdate, EveryFailureSaysWhatToDoNextAndLeavesItsRecord) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    // The log, in a folder the other user may reach and write to.
    const fs::path shared = fs::temp_directory_path() / ("torvane-log-" + std::to_string(::getpid()));
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);
    struct Remove {
        fs::path folder;
        ~Remove() { fs::remove_all(folder); }
    } removeShared{shared};
    const fs::path log = shared / "runs.jsonl";
    const std::string Device = "DEVICE";  // the line's own device path
    enum class Setup { None, HeldByAProgram, HeldByAnotherUser, Forbidden };
    struct Case {
        const char* name;
        std::vector<std::string> module;  // simulator options; none: no simulator
        std::string port;                 // --port; empty: the remembered one
        Setup setup;
        const char* interruptAt;          // Ctrl-C at this line of the run; nullptr: none
        int exitCode;
        std::string verdict;
        std::vector<std::string> next;    // words of the next step
        std::string reason;               // in the record's reason; empty: none
        std::string holders;              // the record's holders; empty: none
    };
    const Case cases[] = {
        {"busy", {}, Device, Setup::HeldByAProgram, nullptr, 4, "Invalid Port Com", {"close sleep (pid "}, "is open in sleep", "sleep (pid "},
        {"another user's holder", {"--silent"}, Device, Setup::HeldByAnotherUser, nullptr, 3, "Device not Found",
         {"another user's program", "sudo fuser -v /dev/pts/"}, "", ""},
        {"permission", {}, Device, Setup::Forbidden, nullptr, 4, "Invalid Port Com", {"access to /dev/pts/", "udev rule"},
         "permission denied on /dev/pts/", ""},
        {"missing device path", {}, "/dev/ttyUSB-unplugged", Setup::None, nullptr, 4, "Invalid Port Com", {"plug the adapter in"},
         "no such device /dev/ttyUSB-unplugged", ""},
        {"COM name without a device", {}, "COM99", Setup::None, nullptr, 4, "Invalid Port Com", {"ln -sfn"}, "COM99", ""},
        {"setting out of range", {}, "", Setup::None, nullptr, 4, "Invalid Port Com", {"COM1 to COM257"},
         "outside COM1..COM257", ""},
        {"hang-up", {"--hangup-after", "3"}, "COM7", Setup::None, nullptr, 6, " not Response ", {"plug", "cable"}, "", ""},
        {"user abort", {"--mute", "2"}, "COM7", Setup::None, EnteringProgrammingMode, 5, " User Abort !! ", {"update it again before using it"}, "", ""},
        {"wrong board", {"--hardware", "5"}, "COM7", Setup::None, nullptr, 11, "", {"this module is a ", "the image is for "}, "", ""},
        {"refused", {"--refuse", "5"}, "COM7", Setup::None, nullptr, 7, " CHK Error !! ", {"noise"}, "", ""},
        {"not acknowledged", {"--silent-after", "2"}, "COM7", Setup::None, nullptr, 6, " not Response ", {"noise"}, "", ""},
        // Not root, the updater cannot look into root's processes, so it adds
        // that another user's program may hold the port.
        {"not found", {"--silent"}, "COM7", Setup::None, nullptr, 3, "Device not Found",
         {"power it up or reset it while the updater searches"}, "", ""},
    };
    std::size_t records = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string device;
        if (!c.module.empty()) {
            Module(c.module);
            device = fs::canonical(config.path() / "ports" / "COM7").string();
        } else if (c.setup != Setup::None) {
            Process line = Spawn({TORVANE_BOOTSIM});  // a line that no module answers on
            ASSERT_GT(line.pid, 0);
            device = ReadLine(line.out);
            sim = line;
        }
        Process holder;
        int heldHere = -1;
        pid_t hidden = -1;
        bool asOther = false;
        switch (c.setup) {
        case Setup::None: break;
        case Setup::HeldByAProgram:
            holder = Spawn({"/bin/sh", "-c", "exec sleep 30 <" + device});
            while (!fs::exists("/proc/" + std::to_string(holder.pid) + "/fd/0")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the shell has become sleep
            break;
        case Setup::HeldByAnotherUser:
            // The updater cannot look into the holder: as root, the updater runs
            // as another user; otherwise the holder hides its open files.
            if (root) {
                fs::permissions(device, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                            fs::perms::others_write);
                heldHere = ::open(device.c_str(), O_RDWR | O_NOCTTY);
                asOther = true;
            } else {
                hidden = HoldOutOfSight(device);
                ASSERT_GT(hidden, 0);
            }
            break;
        case Setup::Forbidden:
            fs::permissions(device, root ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
            asOther = root;
            break;
        }
        if (c.port.empty()) {
            torvane::posix::SettingsFile file;
            torvane::SettingsStore store{file, {}};
            torvane::WriteSetting(store, torvane::PortSettingName, "70000", torvane::BrandMain);
        }
        if (fs::exists(log)) fs::permissions(log, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
        std::vector<std::string> options{"--as", "main", "--log", log.string()};
        if (!c.port.empty()) options.insert(options.end(), {"--port", c.port == Device ? device : c.port});
        if (asOther)
            options.insert(options.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                              TORVANE_CLI, "update"});
        const Result r = asOther ? [&] {
            Process p = Spawn(options);
            return Finish(p);
        }() : Update(options, c.interruptAt);
        if (heldHere >= 0) ::close(heldHere);
        if (hidden > 0) {
            ::kill(hidden, SIGTERM);
            Wait(hidden);
        }
        if (holder.pid > 0) {
            ::kill(holder.pid, SIGTERM);
            Finish(holder);
        }
        TearDown();
        sim = {};
        if (c.port.empty()) fs::remove(config.path() / "settings.reg");

        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        const auto verdictAt = r.err.find("verdict: " + c.verdict);
        ASSERT_NE(verdictAt, std::string::npos) << r.err;
        const auto nextAt = r.err.find("\nNext: ", verdictAt);
        ASSERT_NE(nextAt, std::string::npos) << r.err;
        const std::string next = r.err.substr(nextAt + 1, r.err.size() - nextAt - 2);
        EXPECT_EQ(next.find('\n'), std::string::npos) << r.err;  // one line, the last
        for (const auto& word : c.next) EXPECT_NE(next.find(word), std::string::npos) << word << " in: " << next;
        EXPECT_EQ(r.out.find("verdict:"), std::string::npos) << r.out;
        // No line twice, on either stream.
        std::vector<std::string> lines;
        const std::string both = r.out + r.err;
        for (std::size_t at = 0, end; (end = both.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(both.substr(at, end - at));
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << both;

        const auto record = LastRecord(log, ++records);
        EXPECT_EQ(record["exit_code"], c.exitCode);
        EXPECT_EQ(record["next_step"], next);
        if (!device.empty()) {
            EXPECT_EQ(record["device_path"], device);  // the device, not the port map's link
        }
        if (c.reason.empty()) EXPECT_TRUE(record["reason"].is_null()) << record;
        else EXPECT_NE(record["reason"].get<std::string>().find(c.reason), std::string::npos) << record;
        if (c.holders.empty()) EXPECT_TRUE(record["holders"].is_null()) << record;
        else EXPECT_NE(record["holders"].get<std::string>().find(c.holders), std::string::npos) << record;
    }
}

nlohmann::json LastRecord(const std::filesystem::path& log, std::size_t expectedLines) {
    std::ifstream in(log);
    std::string line, last;
    std::size_t n = 0;
    while (std::getline(in, line)) ++n, last = line;
    EXPECT_EQ(n, expectedLines);
    return nlohmann::json::parse(last);
}

// The record of a run: printed with --json (stdout holds it alone) and
// appended with --log, the same object both ways, on a success and a failure.
TEST_F(CliUpdate, JsonAndLogRecordWhichModuleGotWhichImage) {
    const auto log = config.path() / "line" / "runs.jsonl";
    Module({"--chip", "252", "--loader-version", "10", "--hardware", "26", "--preparation", "0x84", "--refuse", "2"});
    const Result ok = Update({"--port", "COM7", "--as", "main", "--json", "--log", log.string()});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    const auto printed = nlohmann::json::parse(ok.out);  // nothing else on stdout
    const auto logged = LastRecord(log, 1);
    EXPECT_EQ(printed, logged);
    EXPECT_EQ(logged["port"], "COM7");
    // The device behind the port map's link.
    EXPECT_EQ(logged["device_path"], std::filesystem::canonical(config.path() / "ports" / "COM7").string()) << logged;
    EXPECT_EQ(logged["chip_code"], 252);
    EXPECT_EQ(logged["chip_name"], "33FJ64");
    EXPECT_EQ(logged["boot_loader_version"], 10);
    EXPECT_EQ(logged["hardware_code"], 26);
    EXPECT_EQ(logged["preparation_code"], 0x84);
    EXPECT_EQ(logged["image_slot"], 6);
    EXPECT_GT(logged["image_size"].get<int>(), 0);
    EXPECT_GT(logged["blocks_sent"].get<int>(), 2);
    // The two refused blocks went out again; a loaded machine may have had
    // a late answer doubted and its block sent again as well.
    EXPECT_EQ(logged["blocks_refused"], 2);
    EXPECT_GE(logged["blocks_resent"].get<int>(), 2);
    EXPECT_GT(logged["duration_s"].get<double>(), 0.0);
    EXPECT_EQ(logged["verdict"], " Program Ok ");
    EXPECT_EQ(logged["exit_code"], 0);
    EXPECT_TRUE(logged["hardware_name"].is_string());
    const std::string time = logged["time"];
    EXPECT_EQ(time.size(), 20u);
    EXPECT_EQ(time.back(), 'Z');

    const Result failed = Update({"--port", "COM99", "--json", "--log", log.string()});
    EXPECT_EQ(failed.exitCode, 4);
    const auto record = LastRecord(log, 2);
    EXPECT_EQ(nlohmann::json::parse(failed.out), record);
    EXPECT_EQ(record["verdict"], "Invalid Port Com");
    EXPECT_EQ(record["exit_code"], 4);
    EXPECT_TRUE(record["chip_code"].is_null());
    EXPECT_NE(failed.err.find("Next: "), std::string::npos);  // the advice still reaches the technician

    // A log that cannot be kept is refused before any module is touched.
    const Result unwritable = Update({"--port", "COM7", "--log", config.path().string()});
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_NE(unwritable.err.find("--log: cannot open " + config.path().string()), std::string::npos) << unwritable.err;
    EXPECT_EQ(unwritable.out, "");
}

// Two updaters at the same time on one log: each run's line lands whole.
TEST_F(CliUpdate, TwoRunsAppendToOneLogAtTheSameTime) {
    const auto log = config.path() / "runs.jsonl";
    Module({});
    Process other = Spawn({TORVANE_BOOTSIM, "--com", "COM8"});
    ASSERT_GT(other.pid, 0);
    ReadLine(other.out);
    Process a = Spawn({TORVANE_CLI, "update", "--port", "COM7", "--as", "main", "--log", log.string()});
    Process b = Spawn({TORVANE_CLI, "update", "--port", "COM8", "--as", "main", "--log", log.string()});
    std::thread drain([&] { ReadAll(b.out), ReadAll(b.err); });
    ReadAll(a.out), ReadAll(a.err);
    drain.join();
    EXPECT_EQ(Wait(a.pid), 0);
    EXPECT_EQ(Wait(b.pid), 0);
    ::kill(other.pid, SIGTERM);
    Wait(other.pid);
    std::ifstream in(log);
    std::vector<std::string> ports;
    for (std::string line; std::getline(in, line);) ports.push_back(nlohmann::json::parse(line)["port"]);
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"COM7", "COM8"}));
}

TEST(CliHelp, DocumentsTheCommandsAndExitCodes) {
    const Result r = [] {
        Process p = Spawn({TORVANE_CLI, "update", "--help"});
        std::string out = ReadAll(p.out);
        ReadAll(p.err);
        return Result{Wait(p.pid), out, {}};
    }();
    EXPECT_EQ(r.exitCode, 0);
    for (const char* code : {" 3  device not found", " 4  port unusable", " 5  stopped by the user", "11  board not suitable"})
        EXPECT_NE(r.out.find(code), std::string::npos) << code;
}

}  // namespace
