// A COM name mapped as a paced port: a pseudo-terminal behind it opens as a
// paced line, but only while the name still leads to the device the mark was
// written for.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "TempConfigDir.h"
#include "platform/posix/PortMap.h"
#include "platform/posix/PosixSerial.h"
#include "platform/posix/PseudoTerminal.h"

using namespace torvane;
using namespace torvane::posix;
namespace fs = std::filesystem;

namespace {

constexpr int Port = 6;  // COM7

class PacedPorts : public ::testing::Test {
public:
    test::TempConfigDir config;
    fs::path entry = config.path() / "ports" / "COM7";
    fs::path mark = config.path() / "ports" / "COM7.paced";
    std::optional<PseudoTerminal> pty{std::in_place};
    PseudoTerminal other;

    std::string mine() const { return pty->devicePath(); }
    void Relink(const fs::path& to) {
        fs::remove(entry);
        fs::create_symlink(to, entry);
    }
    // Dates the mark back, as if written before the link it sits beside.
    void BackdateMark() {
        struct stat st {};
        ASSERT_EQ(::stat(mark.c_str(), &st), 0);
        const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec - 10, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, mark.c_str(), times, 0), 0);
    }
    static bool Present(const fs::path& p) { return fs::symlink_status(p).type() != fs::file_type::not_found; }
};

TEST_F(PacedPorts, APseudoTerminalIsPacedOnlyWhileItsNameIsMarkedForIt) {
    const struct {
        const char* how;
        std::function<void(PacedPorts&)> make;
        bool paced;      // COM7 opens as a paced line
        bool entryLeft;  // COM7 still opens the terminal it was made for, or the other one
        bool markLeft;
    } cases[] = {
        {"mapped paced", [](PacedPorts& t) { ASSERT_EQ(MapPort(Port, t.mine(), PortPacing::Paced), ""); }, true, true,
         true},
        {"mapped plainly", [](PacedPorts& t) { ASSERT_EQ(MapPort(Port, t.mine()), ""); }, false, true, false},
        {"mapped paced, then plainly",
         [](PacedPorts& t) {
             ASSERT_EQ(MapPort(Port, t.mine(), PortPacing::Paced), "");
             ASSERT_EQ(MapPort(Port, t.mine()), "");
         },
         false, true, false},
        {"mapped paced, then linked by hand to another terminal",
         [](PacedPorts& t) {
             ASSERT_EQ(MapPort(Port, t.mine(), PortPacing::Paced), "");
             t.Relink(t.other.devicePath());
         },
         false, true, true},
        {"mapped paced, then linked again by hand to the same terminal",
         [](PacedPorts& t) {
             ASSERT_EQ(MapPort(Port, t.mine(), PortPacing::Paced), "");
             t.BackdateMark();
             t.Relink(t.mine());
         },
         false, true, true},
        {"mapped paced, then unmapped for another device",
         [](PacedPorts& t) {
             ASSERT_EQ(MapPort(Port, t.mine(), PortPacing::Paced), "");
             UnmapPort(Port, t.other.devicePath());
         },
         true, true, true},
        {"mapped paced, then unmapped",
         [](PacedPorts& t) {
             ASSERT_EQ(MapPort(Port, t.mine(), PortPacing::Paced), "");
             UnmapPort(Port, t.mine());
         },
         false, false, false},
        {"mapped paced to another terminal, then unmapped for it",
         [](PacedPorts& t) {
             ASSERT_EQ(MapPort(Port, t.mine(), PortPacing::Paced), "");
             t.Relink(t.other.devicePath());
             UnmapPort(Port, t.mine());  // the runner that made it goes, after the name was given away
         },
         false, true, false},
        // A stale entry is taken away by the first reader, its mark with it.
        {"its terminal closed",
         [](PacedPorts& t) {
             ASSERT_EQ(MapPort(Port, t.mine(), PortPacing::Paced), "");
             t.pty.reset();
             DevicePathOfPort(Port);
         },
         false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove(entry);
        fs::remove(mark);
        if (!pty) pty.emplace();
        c.make(*this);

        EXPECT_EQ(PacedTarget(Port).has_value(), c.paced);
        EXPECT_EQ(Present(entry), c.entryLeft);
        EXPECT_EQ(Present(mark), c.markLeft);
        if (!c.entryLeft) continue;  // COM7 is /dev/ttyS6 again, no terminal of ours
        PosixSerialPorts ports;
        const OpenResult opened = ports.open(Port);
        ASSERT_NE(opened.device, nullptr) << opened.reason;
        EXPECT_EQ(opened.device->paced(), c.paced);
    }
}

}  // namespace
