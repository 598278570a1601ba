// torvane-cli update on several ports at once, against one torvane-bootsim
// process per port, the way a production station runs.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "TempConfigDir.h"

namespace {

namespace fs = std::filesystem;
using namespace torvane::test;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The rows of the closing table, by port (a port's last row).
std::map<std::string, std::string> TableRows(const std::string& text) {
    std::map<std::string, std::string> rows;
    bool inTable = false;
    for (const std::string& line : Lines(text)) {
        if (line.starts_with("port ") && line.find("verdict") != std::string::npos) inTable = true;
        else if (inTable && line.starts_with("COM") && line.find(':') == std::string::npos)
            rows[line.substr(0, line.find(' '))] = line;
    }
    return rows;
}

const std::string ExpectedImage = std::string(TORVANE_SOURCE_DIR) + "/product/images/kbv7e-33fj64.hex";

class CliStation : public ::testing::Test {
protected:
    torvane::test::TempConfigDir config;
    std::map<std::string, Process> modules;  // by COM name

    // A simulated module on `com`, checked at its end against the image its chip takes.
    void Module(const std::string& com, std::vector<std::string> options = {}) {
        std::vector<std::string> argv{TORVANE_BOOTSIM, "--com", com};
        argv.insert(argv.end(), options.begin(), options.end());
        Process p = Spawn(argv);
        ASSERT_GT(p.pid, 0);
        std::string device;
        ASSERT_TRUE(ReadLine(p.out, device));
        ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
        modules[com] = p;
    }
    // Ends the module's simulator; its exit code (1: its flash does not hold the expected image).
    int EndModule(const std::string& com) {
        Process p = modules.at(com);
        modules.erase(com);
        ::kill(p.pid, SIGTERM);
        ReadAll(p.out);
        ReadAll(p.err);
        return Wait(p.pid);
    }
    void TearDown() override {
        while (!modules.empty()) EndModule(modules.begin()->first);
    }
    static Process Update(std::vector<std::string> options) {
        std::vector<std::string> argv{TORVANE_CLI, "update"};
        argv.insert(argv.end(), options.begin(), options.end());
        return Spawn(argv);
    }
};

// Two good modules, one that refuses every block and a port with nothing
// behind it: each failure stays on its own port, the two good modules are
// programmed in full, and every output says which port did what.
TEST_F(CliStation, ThreeModulesOneRefusingFailsOnlyItsOwnPort) {
    const auto log = config.path() / "runs.jsonl";
    Module("COM7", {"--expect-image", ExpectedImage});
    Module("COM8", {"--refuse", "1000000"});
    Module("COM9", {"--chip", "254", "--expect-image", ExpectedImage});

    // COM99 has nothing behind it: a port unplugged.
    const Result text =
        Finish(Update({"--port", "COM7", "--port", "COM8", "--port", "COM9", "--port", "COM99", "--as", "main"}));
    EXPECT_EQ(text.exitCode, 12) << text.out << text.err;
    // Each line before the table is one whole line of one port.
    const auto lines = Lines(text.out);
    std::size_t row = 0;
    for (; row < lines.size() && !lines[row].starts_with("port "); ++row)
        EXPECT_TRUE(lines[row].starts_with("COM7: ") || lines[row].starts_with("COM8: ") ||
                    lines[row].starts_with("COM9: ") || lines[row].starts_with("COM99: "))
            << lines[row];
    // Results on stdout, a failed verdict on stderr, as for a single port.
    EXPECT_NE(text.out.find("COM7: verdict:  Program Ok \n"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("COM8: verdict:  CHK Error !! \n"), std::string::npos) << text.err;
    EXPECT_EQ(text.out.find("COM8: verdict:"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("COM9: verdict:  Program Ok \n"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("COM99: verdict: Invalid Port Com\n"), std::string::npos) << text.err;
    EXPECT_NE(text.out.find("\n4 ports: 2 programmed, 2 failed\n"), std::string::npos) << text.out;
    const auto table = TableRows(text.out);
    ASSERT_EQ(table.size(), 4u) << text.out;
    EXPECT_NE(table.at("COM99").find("Invalid Port Com"), std::string::npos) << table.at("COM99");
    EXPECT_NE(table.at("COM7").find("33FJ64"), std::string::npos) << table.at("COM7");
    // The board by the name the windows give it (code 26 is "27").
    EXPECT_NE(table.at("COM7").find("slot 6, board 27 "), std::string::npos) << table.at("COM7");
    EXPECT_NE(table.at("COM7").find(" Program Ok "), std::string::npos);
    EXPECT_NE(table.at("COM8").find(" CHK Error !! "), std::string::npos) << table.at("COM8");
    EXPECT_NE(table.at("COM9").find(" Program Ok "), std::string::npos);
    EXPECT_NE(text.err.find("COM8: Next: "), std::string::npos) << text.err;
    EXPECT_EQ(text.err.find("COM7: Next: "), std::string::npos) << text.err;

    // --json: stdout holds one record per port and nothing else; --log gets the same.
    const Result json =
        Finish(Update({"--port", "COM7", "--port", "COM8", "--port", "COM9", "--as", "main", "--json", "--log", log.string()}));
    EXPECT_EQ(json.exitCode, 12) << json.out << json.err;
    std::map<std::string, nlohmann::json> records;
    for (const std::string& line : Lines(json.out)) {
        const auto record = nlohmann::json::parse(line);
        records[record["port"]] = record;
    }
    ASSERT_EQ(records.size(), 3u) << json.out;
    EXPECT_EQ(records["COM7"]["verdict"], " Program Ok ");
    EXPECT_EQ(records["COM7"]["exit_code"], 0);
    EXPECT_EQ(records["COM9"]["chip_code"], 254);
    EXPECT_EQ(records["COM9"]["exit_code"], 0);
    EXPECT_EQ(records["COM8"]["verdict"], " CHK Error !! ");
    EXPECT_EQ(records["COM8"]["exit_code"], 7);
    EXPECT_EQ(TableRows(json.err).size(), 3u) << json.err;
    std::ifstream in(log);
    std::map<std::string, nlohmann::json> logged;
    for (std::string line; std::getline(in, line);) {
        const auto record = nlohmann::json::parse(line);
        logged[record["port"]] = record;
    }
    EXPECT_EQ(logged, records);

    // The two good modules hold the image; the refusing one was never written.
    EXPECT_EQ(EndModule("COM7"), 0);
    EXPECT_EQ(EndModule("COM9"), 0);
}

// A station's port does what a single update does: the same frames in the
// same order of first writing, the same rows stored with the same bytes, the
// same verdict. How often a frame went out is not compared: on a loaded
// machine an answer can come late enough to be doubted, and the updater then
// sends the frame again, which writes the same row twice and changes nothing.
TEST_F(CliStation, EachPortRunsExactlyAsASingleUpdate) {
    struct Stored {
        std::vector<std::string> firstWritten;  // each distinct frame's kind and bytes, in order of first writing
        std::string flash, eeprom;
    };
    const auto read = [](const fs::path& report) {
        const auto file = [&](const char* name) {
            std::ifstream in(report / name, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        Stored m{{}, file("flash.bin"), file("eeprom.bin")};
        for (const std::string& line : Lines(file("frames.log"))) {
            // "N kind ... frame=HEX": the frame's number and how the device
            // fared with it depend on what went before.
            const auto kindAt = line.find(' ') + 1;
            const std::string frame =
                line.substr(kindAt, line.find(' ', kindAt) - kindAt) + line.substr(line.rfind(" frame="));
            if (std::find(m.firstWritten.begin(), m.firstWritten.end(), frame) == m.firstWritten.end())
                m.firstWritten.push_back(frame);
        }
        return m;
    };
    Module("COM7", {"--report", (config.path() / "single").string()});
    const Result single = Finish(Update({"--port", "COM7", "--as", "loader"}));
    ASSERT_EQ(single.exitCode, 0) << single.out << single.err;
    ASSERT_NE(single.out.rfind("verdict:"), std::string::npos) << single.out;
    const std::string verdict = single.out.substr(single.out.rfind("verdict:"));  // "verdict: ...\n"
    EndModule("COM7");

    Module("COM7", {"--report", (config.path() / "first").string()});
    Module("COM8", {"--report", (config.path() / "second").string()});
    const Result station = Finish(Update({"--port", "COM7", "--port", "COM8", "--as", "loader"}));
    ASSERT_EQ(station.exitCode, 0) << station.out << station.err;
    for (const char* port : {"COM7", "COM8"})
        EXPECT_NE(station.out.find(std::string(port) + ": " + verdict), std::string::npos) << verdict << station.out;
    EndModule("COM7");
    EndModule("COM8");

    const Stored expected = read(config.path() / "single");
    ASSERT_FALSE(expected.firstWritten.empty());
    EXPECT_TRUE(std::any_of(expected.firstWritten.begin(), expected.firstWritten.end(),
                            [](const std::string& f) { return f.starts_with("enter-programming"); }));
    EXPECT_NE(expected.flash.find_first_not_of('\xFF'), std::string::npos) << "the update wrote rows";
    for (const char* report : {"first", "second"}) {
        SCOPED_TRACE(report);
        const Stored m = read(config.path() / report);
        EXPECT_EQ(m.firstWritten, expected.firstWritten);
        EXPECT_TRUE(m.flash == expected.flash) << "the rows stored differ";
        EXPECT_TRUE(m.eeprom == expected.eeprom) << "the EEPROM differs";
    }
}

// Ctrl-C in the middle of three programmings: each port stops with the
// user's abort, and each is closed (open again at once) before the program ends.
TEST_F(CliStation, CtrlCStopsEveryPortAndClosesIt) {
    // At this line speed a programming takes seconds.
    for (const char* com : {"COM7", "COM8", "COM9"}) Module(com, {"--baud", "115200"});
    Process station = Update({"--port", "COM7", "--port", "COM8", "--port", "COM9", "--as", "main"});
    // Programming has begun on every port.
    std::string out, line;
    int programming = 0;
    while (programming < 3 && ReadLine(station.out, line)) {
        out += line + "\n";
        if (line.find("device: Found") != std::string::npos) ++programming;
    }
    ASSERT_EQ(programming, 3) << out;
    ::kill(station.pid, SIGINT);
    const Result r = Finish(station);
    out += r.out;
    EXPECT_EQ(r.exitCode, 5) << out << r.err;  // stopped by the user, not a port's failure
    const auto table = TableRows(out);
    ASSERT_EQ(table.size(), 3u) << out;
    for (const auto& [port, row] : table) {
        EXPECT_NE(row.find(" User Abort !! "), std::string::npos) << row;
        EXPECT_NE(r.err.find(port + ": verdict:  User Abort !! \n"), std::string::npos) << port << "\n" << r.err;
    }
    EXPECT_NE(out.find("\n3 ports: 0 programmed, 0 failed, 3 stopped\n"), std::string::npos) << out;
    // Every port can be opened again at once, and its module programmed once
    // it has taken in the block that was on its way when the run stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Result again = Finish(Update({"--port", "COM7", "--port", "COM8", "--port", "COM9", "--as", "main"}));
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
}

// --repeat: a module left on the port after its verdict keeps answering the
// wake-up, so it is never taken for the next one and is programmed once;
// Ctrl-C ends the station while it waits.
TEST_F(CliStation, RepeatProgramsAModuleLeftOnThePortOnlyOnce) {
    const auto report = config.path() / "report";
    Module("COM7", {"--report", report.string(), "--expect-image", ExpectedImage});
    Process station = Update({"--port", "COM7", "--repeat", "--as", "main"});
    std::string out, line;
    while (ReadLine(station.out, line)) {
        out += line + "\n";
        if (line.starts_with("COM7: station: ")) break;
    }
    ASSERT_NE(out.find("COM7: verdict:  Program Ok \n"), std::string::npos) << out;
    // Well past the removal period the module is still there: no second search.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ::kill(station.pid, SIGINT);
    const Result r = Finish(station);
    out += r.out;
    EXPECT_EQ(r.exitCode, 0) << out << r.err;
    const auto lines = Lines(out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "COM7: verdict:  Program Ok "), 1) << out;
    EXPECT_EQ(out.find("COM7: status: Searching"), out.rfind("COM7: status: Searching")) << out;

    ASSERT_EQ(EndModule("COM7"), 0);  // the flash holds the image
    std::ifstream frames(report / "frames.log");
    int entries = 0;
    for (std::string entry; std::getline(frames, entry);)
        if (entry.find("enter-programming") != std::string::npos) ++entries;
    EXPECT_EQ(entries, 1);
}

// --repeat as an operator works it: the programmed module is taken off, the
// line stays silent while modules are changed, and the next one put on is
// searched for, programmed and recorded too.
TEST_F(CliStation, RepeatTakesTheNextModuleOnTheSamePort) {
    const auto report = config.path() / "report";
    Module("COM7", {"--next-module", "2", "--report", report.string(), "--expect-image", ExpectedImage});
    Process station = Update({"--port", "COM7", "--repeat", "--as", "main", "--json"});
    std::vector<nlohmann::json> records;
    std::string line;
    while (records.size() < 2 && ReadLine(station.out, line)) records.push_back(nlohmann::json::parse(line));
    ::kill(station.pid, SIGINT);
    const Result r = Finish(station);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(records.size(), 2u) << r.err;
    for (const auto& record : records) {
        EXPECT_EQ(record["verdict"], " Program Ok ") << record;
        EXPECT_EQ(record["port"], "COM7") << record;
    }
    EXPECT_EQ(TableRows(r.err).size(), 1u) << r.err;  // a port's last row; both runs are listed
    EXPECT_EQ(EndModule("COM7"), 0);                  // each module's flash holds the image
    for (const char* module : {"module-1", "module-2"}) {
        std::ifstream frames(report / module / "frames.log");
        int entries = 0;
        for (std::string entry; std::getline(frames, entry);)
            if (entry.find("enter-programming") != std::string::npos) ++entries;
        EXPECT_EQ(entries, 1) << module;
    }
}

// A stdout nobody reads holds up the printing, never a port: with the pipe
// full from the start of the runs, both still end, each module programmed and
// its record logged, while stdout is still full; read then, the output is whole.
TEST_F(CliStation, AStdoutNobodyReadsHoldsUpNoPort) {
    const auto log = config.path() / "runs.jsonl";
    Module("COM7", {"--expect-image", ExpectedImage});
    Module("COM8", {"--expect-image", ExpectedImage});
    // One page: the lines of a single run fill it many times over.
    constexpr int PipeBytes = 4096;
    Process station = Spawn(
        {TORVANE_CLI, "update", "--port", "COM7", "--port", "COM8", "--as", "main", "--log", log.string()}, PipeBytes);
    ASSERT_GT(station.pid, 0);
    const auto logged = [&] {
        std::ifstream in(log);
        std::vector<std::string> records;
        for (std::string line; std::getline(in, line);) records.push_back(line);
        return records;
    };
    // Generous: the runs take well under a second each when nothing holds them.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (logged().size() < 2 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto records = logged();
    ASSERT_EQ(records.size(), 2u) << "the runs did not end while stdout was full";
    // Nothing has been read, and the program cannot end before its lines are out.
    EXPECT_EQ(::waitpid(station.pid, nullptr, WNOHANG), 0) << "the program still has lines to write";
    for (const std::string& record : records)
        EXPECT_EQ(nlohmann::json::parse(record)["verdict"], " Program Ok ") << record;

    const Result r = Finish(station);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_GT(r.out.size(), 2u * static_cast<std::size_t>(PipeBytes)) << "far more than the pipe holds";
    const auto lines = Lines(r.out);
    std::size_t row = 0;
    for (; row < lines.size() && !lines[row].starts_with("port "); ++row)
        EXPECT_TRUE(lines[row].starts_with("COM7: ") || lines[row].starts_with("COM8: ")) << lines[row];
    for (const char* port : {"COM7", "COM8"}) {
        EXPECT_NE(r.out.find(std::string(port) + ": status: Fix Program\n"), std::string::npos) << port;
        EXPECT_NE(r.out.find(std::string(port) + ": verdict:  Program Ok \n"), std::string::npos) << port;
    }
    EXPECT_EQ(TableRows(r.out).size(), 2u) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n2 ports: 2 programmed, 0 failed\n")) << r.out;
    EXPECT_EQ(EndModule("COM7"), 0);  // each module's flash holds the image
    EXPECT_EQ(EndModule("COM8"), 0);
}

TEST_F(CliStation, UsageErrors) {
    struct Case {
        std::vector<std::string> options;
        std::string says;
    };
    const Case cases[] = {
        {{"--port", "COM7", "--port", "com7"}, "COM7 is given twice"},
        {{"--port", "COM7", "--all"}, "exclude each other"},
        {{"--port", "COM7", "--port", "COM8", "--trace"}, "--trace follows one port"},
        {{"--repeat", "--trace"}, "--trace follows one port"},
    };
    for (const auto& c : cases) {
        const Result r = Finish(Update(c.options));
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
