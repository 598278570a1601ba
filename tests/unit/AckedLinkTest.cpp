// The acknowledged transmission of one frame against a scripted device.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "RecordingStatusBar.h"
#include "ScriptedPump.h"
#include "TestContext.h"
#include "bootloader/AckedLink.h"
#include "bootloader/Frames.h"

namespace torvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RecordingStatusBar;
using test::TestContext;

// A device that answers the n-th write with replies[n] (the last one repeats).
void Script(TestContext& t, std::vector<Bytes> replies) {
    t.line().onWrite = [replies = std::move(replies)](test::FakeLine& line, const Bytes&) {
        const std::size_t n = std::min(line.writes.size(), replies.size()) - 1;
        line.input.insert(line.input.end(), replies[n].begin(), replies[n].end());
    };
}

struct Transmission {
    TestContext t;
    RecordingStatusBar mainBar{4};
    std::array<std::uint8_t, FrameBufferSize> buffer{};
    int count = 0;

    explicit Transmission(FrontEnd front = FrontEnd::MainWindow) : t(front) {
        t.ctx.presenter.main.StatusBar1 = &mainBar;
        t.openPort();
        count = BuildEepromFrame(buffer, 3, 0x5A);
    }
    SendResult send() { return AckedLink(t.ctx).send(std::span(buffer).first(static_cast<std::size_t>(count))); }
    std::vector<std::string> statusTexts() const {
        std::vector<std::string> texts;
        for (const auto& [panel, text] : mainBar.writes)
            if (panel == StatusPanel) texts.push_back(text);
        return texts;
    }
};

TEST(AckedLink, OutcomeFollowsTheDevicesReplies) {
    const Bytes frame = {0x40, 0x03, 0x5A, 0x01, 0x00, 0x62};
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        SendResult result;
        std::size_t writes;
        std::vector<std::string> resends;
    };
    const Case cases[] = {
        {"acknowledged at once", {{'K'}}, SendOk, 1, {}},
        {"refused, then acknowledged", {{'N'}, {'K'}}, SendOk, 2, {"Resend 0"}},
        // The 'K' may answer a stray byte of a frame the line damaged.
        {"ack and refusal in one read, then acknowledged", {{'N', 'K'}, {'K'}}, SendOk, 2, {"Resend 0"}},
        {"refused every time", {{'N'}}, SendRefused, 5,
         {"Resend 0", "Resend 1", "Resend 2", "Resend 3", "Resend 4"}},
        {"refused four times, then acknowledged", {{'N'}, {'N'}, {'N'}, {'N'}, {'K'}}, SendOk, 5,
         {"Resend 0", "Resend 1", "Resend 2", "Resend 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transmission x;
        Script(x.t, c.replies);
        EXPECT_EQ(x.send(), c.result);
        ASSERT_EQ(x.t.line().writes.size(), c.writes);
        for (const Bytes& w : x.t.line().writes) EXPECT_EQ(w, frame) << "a resend is the unchanged frame";
        EXPECT_EQ(x.statusTexts(), c.resends);
        EXPECT_EQ(x.mainBar.repaintCount(), static_cast<int>(c.resends.size()));
        EXPECT_FALSE(x.t.main.Label2.visible()) << "the link shows no verdict itself";
    }
}

TEST(AckedLink, ResendCounterGoesToTheMainWindowWhateverTheFrontEnd) {
    for (FrontEnd front : {FrontEnd::LoaderWindow, FrontEnd::UpgradeWindow}) {
        Transmission x(front);
        Script(x.t, {{'N'}});
        EXPECT_EQ(x.send(), SendRefused);
        EXPECT_EQ(x.statusTexts().back(), "Resend 4");
        EXPECT_EQ(x.mainBar.repaintCount(), 5);
        const StatusBar& own = x.t.loader ? x.t.loader->StatusBar1 : x.t.upgrade->StatusBar1;
        EXPECT_EQ(own.panelText(StatusPanel), "");
    }
}

TEST(AckedLink, StopDuringTheWaitEndsWithoutAnotherWrite) {
    Transmission x;
    test::ScriptedPump pump{x.t.clock};
    x.t.wire(pump);
    Script(x.t, {{'N'}, {}});
    pump.onStep = [&](int) {
        if (x.t.line().writes.size() == 2) x.t.ctx.receiver.abort = 1;
    };
    EXPECT_EQ(x.send(), SendUserAbort);
    EXPECT_EQ(x.t.line().writes.size(), 2u);
    EXPECT_EQ(x.t.ctx.receiver.abort, 0);
}

// What a device still sends after its refusal (its answers to stray bytes of
// a damaged frame) is waited out and dropped, never taken for the resend's
// answer; a resend nobody answers is silence, sent once more.
TEST(AckedLink, AnswersTrailingARefusalAreNotCountedForTheResend) {
    Transmission x;
    test::ScriptedPump pump{x.t.clock};
    x.t.wire(pump);
    const auto start = x.t.clock.now();
    std::vector<std::pair<int, std::uint8_t>> due = {{1, 'N'}, {30, 'K'}, {60, 'V'}, {90, 'K'}};  // ms, byte
    pump.onStep = [&](int) {
        while (!due.empty() && x.t.clock.now() - start >= std::chrono::milliseconds(due.front().first)) {
            x.t.line().input.push_back(due.front().second);
            due.erase(due.begin());
        }
    };
    EXPECT_EQ(x.send(), SendNoResponse);
    EXPECT_EQ(x.t.line().writes.size(), 3u);
    EXPECT_EQ(x.t.ctx.tally.refused, 1);
}

// On a line with wire time, a 'K' that arrives before the frame can have
// crossed it (here a 6-byte frame and its answer: 0.7 ms) answers something
// else: the frame is sent again, and taken as written only by an answer in
// time. Coming early is no damage to the line: it is not counted as such.
TEST(AckedLink, AnAnswerSoonerThanTheLineAllowsIsNotTheFramesOwn) {
    Transmission x;
    x.t.line().paced = true;
    x.t.line().onWrite = [](test::FakeLine& line, const Bytes&) {
        if (line.writes.size() == 1) line.answer({'K'});  // already on its way as the frame went out
    };
    test::ScriptedPump pump{x.t.clock};
    x.t.wire(pump);
    std::optional<Clock::TimePoint> resentAt;
    bool answered = false;
    pump.onStep = [&](int) {  // the resend's own answer, once it can have crossed the line
        if (x.t.line().writes.size() != 2 || answered) return;
        if (!resentAt) resentAt = x.t.clock.now();
        if (x.t.clock.now() - *resentAt < std::chrono::milliseconds(1)) return;
        answered = true;
        x.t.line().answer({'K'});
    };
    EXPECT_EQ(x.send(), SendOk);
    EXPECT_EQ(x.t.line().writes.size(), 2u);
    EXPECT_EQ(x.t.ctx.tally.anomalies, 0);
}

TEST(AckedLink, StaleFlagsFromEarlierRepliesAreClearedBeforeSending) {
    Transmission x;
    x.t.ctx.receiver.ack = 1;
    x.t.ctx.receiver.refusal = 1;
    Script(x.t, {{'N'}, {'K'}});
    EXPECT_EQ(x.send(), SendOk);
    EXPECT_EQ(x.t.line().writes.size(), 2u);
}

// Garbage shaped like a wake-up answer ('V', version, chip, board,
// preparation, then the frame's 'K') is decoded, but only as an answer: the
// identity the run acts on stays the one the search read.
TEST(AckedLink, RepliesMidTransferLeaveTheIdentityAsSearched) {
    Transmission x;
    DeviceIdentity& id = x.t.ctx.identity;
    id.identitySeen = 1;
    id.biosVersion = 10;
    id.chipCode = 252;
    id.hardwareCode = 26;
    id.preparationCode = 0x84;
    const DeviceIdentity searched = id;
    Script(x.t, {{'V', 0x0C, 0x46, 0x63, 0x01, 'K'}, {'K'}});
    EXPECT_EQ(x.send(), SendOk);
    EXPECT_EQ(id.chipCode, searched.chipCode);
    EXPECT_EQ(id.biosVersion, searched.biosVersion);
    EXPECT_EQ(id.hardwareCode, searched.hardwareCode);
    EXPECT_EQ(id.preparationCode, searched.preparationCode);
    EXPECT_EQ(id.identitySeen, searched.identitySeen);
}

}  // namespace
}  // namespace torvane
