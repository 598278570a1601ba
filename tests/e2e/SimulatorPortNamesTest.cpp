// The COM names torvane-bootsim maps last as long as the simulator: however it
// ends, a name never goes on pointing at a pseudo-terminal that is gone (whose
// number the next terminal takes).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempConfigDir.h"
#include "platform/posix/PortMap.h"

namespace {

using namespace torvane::test;
namespace fs = std::filesystem;

constexpr int Com7 = 6;
const fs::path Com7Default = "/dev/ttyS6";

bool Present(const fs::path& p) { return fs::symlink_status(p).type() != fs::file_type::not_found; }

// The device side of the simulator's line: one wake-up, answered before the
// hang-up fault closes the line.
void WakeOnce(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << device;
    const unsigned char wake = 194;
    EXPECT_EQ(::write(fd, &wake, 1), 1);
    ::close(fd);
}

TEST(SimulatorPortNames, GoWithTheSimulatorHoweverItEnds) {
    const struct {
        const char* how;
        std::vector<std::string> options;
        std::function<void(pid_t, const std::string& device)> end;
        int exitCode;
        bool takesItsNameAway;  // else the name is stale, and the next reader removes it
    } cases[] = {
        {"Ctrl-C", {}, [](pid_t pid, const std::string&) { ::kill(pid, SIGINT); }, 0, true},
        {"SIGTERM", {}, [](pid_t pid, const std::string&) { ::kill(pid, SIGTERM); }, 0, true},
        {"its own hang-up fault", {"--hangup-after", "1"}, [](pid_t, const std::string& d) { WakeOnce(d); }, 0, true},
        {"killed", {}, [](pid_t pid, const std::string&) { ::kill(pid, SIGKILL); }, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempConfigDir config;
        const fs::path entry = config.path() / "ports" / "COM7";
        std::vector<std::string> argv{TORVANE_BOOTSIM, "--com", "COM7"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        Process sim = Spawn(argv);
        ASSERT_GT(sim.pid, 0);
        const std::string device = ReadLine(sim.out);
        ASSERT_EQ(device.rfind("/dev/", 0), 0u);
        ASSERT_EQ(fs::read_symlink(entry), device);

        c.end(sim.pid, device);
        EXPECT_EQ(Finish(sim).exitCode, c.exitCode);
        EXPECT_EQ(Present(entry), !c.takesItsNameAway);
        EXPECT_EQ(torvane::posix::DevicePathOfPort(Com7), Com7Default);  // the real COM7 again
        EXPECT_FALSE(Present(entry));
    }
}

TEST(SimulatorPortNames, ANameGivenToAnotherDeviceMeanwhileStays) {
    TempConfigDir config;
    const fs::path entry = config.path() / "ports" / "COM7", adapter = "/dev/serial/by-id/usb-Adapter-if00-port0";
    Process sim = Spawn({TORVANE_BOOTSIM, "--com", "COM7"});
    ASSERT_GT(sim.pid, 0);
    ASSERT_EQ(ReadLine(sim.out).rfind("/dev/", 0), 0u);
    ASSERT_EQ(torvane::posix::MapPort(Com7, adapter), "");
    ::kill(sim.pid, SIGTERM);
    EXPECT_EQ(Finish(sim).exitCode, 0);
    EXPECT_EQ(fs::read_symlink(entry), adapter);
}

// A start that fails half-way takes away the names it had mapped so far.
TEST(SimulatorPortNames, AFailedStartLeavesNoName) {
    TempConfigDir config;
    const fs::path ports = config.path() / "ports";
    fs::create_directories(ports / "COM8" / "in-the-way");  // no link can take COM8's place
    const Result r = RunProgram({TORVANE_BOOTSIM, "--modules", "2", "--com", "COM7,COM8"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot map COM8"), std::string::npos) << r.err;
    EXPECT_FALSE(Present(ports / "COM7"));
}

}  // namespace
