#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "TempConfigDir.h"
#include "platform/posix/PortMap.h"
#include "platform/posix/PseudoTerminal.h"
#include "platform/posix/SysfsPorts.h"
#include "serial/PortDiscovery.h"

using namespace torvane::posix;
namespace fs = std::filesystem;

namespace {

TEST(PortMap, DefaultsMapEntriesAndLimits) {
    torvane::test::TempConfigDir config;
    const fs::path device = config.path() / "usb-adapter";
    std::ofstream(device).put('x');
    ASSERT_EQ(MapPort(3, device), "");

    // port index, the device it opens (nullopt: none); a device maps back to its index
    const struct {
        int index;
        std::optional<std::string> path;
    } cases[] = {
        {0, "/dev/ttyS0"},    {31, "/dev/ttyS31"},   {32, "/dev/ttyUSB0"}, {63, "/dev/ttyUSB31"},
        {64, "/dev/ttyACM0"}, {95, "/dev/ttyACM31"}, {96, std::nullopt},   {256, std::nullopt},
        {257, std::nullopt},  {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto path = DevicePathOfPort(c.index);
        ASSERT_EQ(path.has_value(), c.path.has_value());
        if (!path) continue;
        EXPECT_EQ(path->string(), *c.path);
        EXPECT_EQ(PortIndexOfDevice(*path), c.index);
    }

    // The map entry wins over the default /dev/ttyS3, both ways.
    const auto mapped = DevicePathOfPort(3);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(fs::canonical(*mapped), fs::canonical(device));
    EXPECT_EQ(PortIndexOfDevice(device), 3);

    EXPECT_FALSE(PortIndexOfDevice("/dev/ttyS32"));
    EXPECT_FALSE(PortIndexOfDevice("/dev/ttyUSBx"));
    EXPECT_NE(MapPort(257, device), "");
}

// COM7's entry, made one way or another: does it still open what it was made for?
class PortMapEntries : public ::testing::Test {
public:
    torvane::test::TempConfigDir config;
    fs::path entry = config.path() / "ports" / "COM7";
    std::optional<PseudoTerminal> pty{std::in_place};

    // Dates the link back, as if it had been made before the terminal was.
    void Backdate(std::chrono::seconds by) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
        const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec - by.count(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    static bool Present(const fs::path& p) { return fs::symlink_status(p).type() != fs::file_type::not_found; }
};

TEST_F(PortMapEntries, ALinkToATerminalCountsWhileThatTerminalLives) {
    const struct {
        const char* how;
        std::function<void(PortMapEntries&)> make;  // leaves COM7's entry pointing at `target`
        bool counts;
    } cases[] = {
        {"mapped to a live terminal", [](PortMapEntries& t) { ASSERT_EQ(MapPort(6, t.pty->devicePath()), ""); }, true},
        {"linked by hand to a live terminal",
         [](PortMapEntries& t) {
             fs::create_directories(t.entry.parent_path());
             fs::create_symlink(t.pty->devicePath(), t.entry);
         },
         true},
        {"its terminal closed",
         [](PortMapEntries& t) {
             ASSERT_EQ(MapPort(6, t.pty->devicePath()), "");
             t.pty.reset();
         },
         false},
        {"its terminal's number now a newer terminal's",
         [](PortMapEntries& t) {
             ASSERT_EQ(MapPort(6, t.pty->devicePath()), "");
             t.Backdate(std::chrono::seconds(10));
         },
         false},
        // Unplugged, it comes back under the same path: the entry stays.
        {"an adapter that is not plugged in", [](PortMapEntries&) {
             ASSERT_EQ(MapPort(6, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0"), "");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove(entry);
        if (!pty) pty.emplace();
        c.make(*this);
        ASSERT_TRUE(Present(entry));
        const fs::path target = fs::read_symlink(entry);

        // A device that is not there has no COM name by its path.
        EXPECT_EQ(PortIndexOfDevice(target) == 6, c.counts && fs::exists(target));
        const auto opens = DevicePathOfPort(6);
        ASSERT_TRUE(opens);
        EXPECT_EQ(*opens, c.counts ? entry : fs::path("/dev/ttyS6"));  // else the default again
        EXPECT_EQ(Present(entry), c.counts);                           // a stale entry is taken away
    }
}

// The listing passes over a stale entry too, and gives its number out again.
TEST_F(PortMapEntries, AStaleEntryIsNotListed) {
    ASSERT_EQ(MapPort(6, pty->devicePath()), "");
    SysfsPorts ports("/nonexistent/sys", config.path() / "dev");
    ASSERT_EQ(torvane::ListComPorts(ports).size(), 1u);
    Backdate(std::chrono::seconds(10));
    EXPECT_TRUE(torvane::ListComPorts(ports).empty());
    EXPECT_FALSE(Present(entry));
}

TEST_F(PortMapEntries, UnmappingTakesAwayOnlyAnEntryThatStillPointsAtTheDevice) {
    const fs::path mine = pty->devicePath(), other = config.path() / "other-device";
    ASSERT_EQ(MapPort(6, mine), "");
    UnmapPort(6, other);
    EXPECT_EQ(fs::read_symlink(entry), mine);
    UnmapPort(6, mine);
    EXPECT_FALSE(Present(entry));

    ASSERT_EQ(MapPort(6, other), "");  // given to another device meanwhile
    UnmapPort(6, mine);
    EXPECT_EQ(fs::read_symlink(entry), other);
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);
}

// Writers in several processes at once, each its own entry and identity file
// over and over, while reading back: every write succeeds, a reader only ever
// sees a whole text, and no temporary file is left behind.
TEST(PortMapWriters, WritersAtTheSameTimeNeverShareATemporaryFile) {
    torvane::test::TempConfigDir config;
    constexpr int Writers = 4, Rounds = 300;
    const auto textOf = [](int w) { return "usb:0403:6001:" + std::string(static_cast<std::size_t>(w + 1) * 40, 'A' + w) + "\n"; };
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const fs::path target = config.path() / ("device-" + std::to_string(w));
            for (int round = 0; round < Rounds; ++round) {
                if (!MapPort(32, target).empty()) ::_exit(10);
                if (!WritePortMapFile("COM33.id", textOf(w)).empty()) ::_exit(11);
                std::ifstream in(config.path() / "ports" / "COM33.id");
                const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                bool whole = false;
                for (int k = 0; k < Writers; ++k) whole = whole || seen == textOf(k);
                if (!whole) ::_exit(12);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: mapping failed, 11: writing failed, 12: a torn file was read";
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(config.path() / "ports")) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"COM33", "COM33.id"}));
}

}  // namespace
