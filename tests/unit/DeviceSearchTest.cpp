// The search for a boot loader: the wake-ups it sends and how it ends,
// against a scripted line.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReplyBytes.h"
#include "TestContext.h"
#include "bootloader/DeviceSearch.h"
#include "ui/FrontEnds.h"

namespace torvane {
namespace {

using test::Bytes;
using test::FakeLine;
using test::Identity10;
using test::TestContext;

constexpr int Port = 0;

struct SearchCase {
    const char* name;
    FrontEnd front;
    // Sets up the line: how the device answers, or why the port fails.
    std::function<void(TestContext&)> line;
    SearchResult result;
    std::size_t wakeUps;  // wake-up bytes that went out
    std::string verdict;  // as the front end shows it
};

// The device answers the n-th wake-up with its identity.
std::function<void(TestContext&)> AnswersWakeUp(std::size_t n) {
    return [n](TestContext& t) {
        t.line().onWrite = [n](FakeLine& line, const Bytes&) {
            if (line.writes.size() == n) line.input.insert(line.input.end(), Identity10.begin(), Identity10.end());
        };
    };
}

TEST(DeviceSearch, EndsAsTheLineAnswers) {
    const SearchCase cases[] = {
        {"answered at the third try", FrontEnd::MainWindow, AnswersWakeUp(3), SearchFound, 3, ""},
        {"answered by a START/STOP module", FrontEnd::UpgradeWindow, AnswersWakeUp(1), SearchFound, 1, ""},
        {"never answered", FrontEnd::MainWindow, [](TestContext&) {}, SearchNotFound, WakeTries, "Device not Found"},
        // A wake-up the port will not write reaches nobody: no hundred waits for it.
        {"a wake-up the port refuses", FrontEnd::MainWindow,
         [](TestContext& t) { t.line().refuseWrite = [](auto) { return true; }; }, SearchNotFound, 0,
         "Device not Found"},
        {"stopped at the second try", FrontEnd::MainWindow,
         [](TestContext& t) {
             t.line().onWrite = [&t](FakeLine& line, const Bytes&) {
                 if (line.writes.size() == 2) t.ctx.receiver.abort = 1;
             };
         },
         SearchAborted, 2, " User Abort !! "},
        {"no device behind the port", FrontEnd::MainWindow, [](TestContext& t) { t.line().absentPorts = {Port}; },
         SearchPortUnusable, 0, "Invalid Port Com"},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t(c.front);
        t.ctx.port.CurrentPort = Port;
        c.line(t);

        EXPECT_EQ(SearchDevice(t.ctx), c.result);

        ASSERT_EQ(t.line().writes.size(), c.wakeUps);
        EXPECT_LE(t.line().refusedWrites, 1) << "a wake-up tried again after the port refused one";
        for (const Bytes& w : t.line().writes) EXPECT_EQ(w, Bytes{t.ctx.wakeCode}) << "one wake-up code a try";
        EXPECT_EQ(OutcomeOf(c.result) == Outcome::None, c.result == SearchFound);
        if (c.result == SearchFound) {
            EXPECT_EQ(t.ctx.identity.chipCode, 0x43);
            EXPECT_EQ(t.ctx.identity.biosVersion, 0x0A);
        } else {
            EXPECT_TRUE(t.ctx.front().FailureShown());
            EXPECT_EQ(t.ctx.front().VerdictText(), c.verdict);
        }
    }
}

}  // namespace
}  // namespace torvane
