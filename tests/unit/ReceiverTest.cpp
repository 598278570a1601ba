// The receiver's waits and flags against a fake line.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedPump.h"
#include "ReplyBytes.h"
#include "TestContext.h"
#include "bootloader/DeviceSearch.h"
#include "bootloader/Frames.h"
#include "bootloader/ReplyDecoder.h"
#include "bootloader/Receiver.h"
#include "ui/FrontEnds.h"

namespace torvane {
namespace {

using test::Bytes;
using test::Cat;
using test::Decoder;
using test::Identity10;
using test::Record;
using test::RecordData28;
using test::ScriptedPump;
using test::TestContext;

// The decoder is left inside a record announced with size 20 but given only two data bytes, so
// without ResetRecord the next 'K' would be taken as record data rather than as an
// acknowledgement.
TEST(Receiver, ResetRecordEndsARecordThatNeverClosed) {
    TestContext t;
    Decoder d;
    d.feed(Identity10);
    d.feed({'R', 20, 0, 'a', 'b'});
    t.ctx.receiver = d.rx;
    t.ctx.identity = d.id;
    ResetRecord(t.ctx);
    EXPECT_EQ(std::string(t.ctx.identity.recordText.data()), "");
    // Identity10's closing 'K' already set ack to 1; clearing it here shows that the 'K' fed below
    // is what raises it again.
    t.ctx.receiver.ack = 0;
    FeedReplyByte(t.ctx.receiver, t.ctx.identity, 'K');
    EXPECT_EQ(t.ctx.receiver.ack, 1) << "after the reset a 'K' is an acknowledgement again";
}

// --- PollReceiver and WaitForReply over the fake line ---------------------------

TEST(Receiver, IdentityAndRecordInOneReadAreDecodedAndAcknowledged) {
    TestContext t;
    t.openPort();
    t.line().answer({'V', 0x0A, 0x43, 0x05, 0x02, 'K'});
    // The record follows the identity in the same input, so a single read hands both to the
    // decoder; the range start 0x1234 comes from the low-byte-first pair 0x34, 0x12 in
    // RecordData28.
    for (std::uint8_t b : Record(28, RecordData28())) t.line().input.push_back(b);
    EXPECT_EQ(WaitForReply(t.ctx, std::chrono::milliseconds(100)), WaitAcknowledged);
    EXPECT_EQ(t.line().reads.size(), 1u);
    EXPECT_EQ(t.ctx.identity.chipCode, 67);
    EXPECT_EQ(t.ctx.identity.recordDone, 1);
    EXPECT_EQ(t.ctx.identity.recordRangeStart, 0x1234);
    EXPECT_EQ(t.ctx.receiver.ack, 0) << "the reported flag is consumed";
}

TEST(Receiver, AckAndRefusalInOneReadReportTheAckAndKeepTheRefusal) {
    TestContext t;
    t.openPort();
    // 'N' raises the refusal flag and 'K' the acknowledgement within one read; the wait reports
    // the acknowledgement and leaves the refusal set.
    t.line().answer({'N', 'K'});
    EXPECT_EQ(WaitForReply(t.ctx, std::chrono::milliseconds(100)), WaitAcknowledged);
    EXPECT_EQ(t.ctx.receiver.refusal, 1);
    EXPECT_EQ(WaitForReply(t.ctx, std::chrono::milliseconds(100)), WaitRefused) << "the next wait without a sender reports it";
    EXPECT_EQ(t.ctx.receiver.refusal, 0);
}

TEST(Receiver, AbortAlreadyRaisedEndsTheWaitAfterOneStep) {
    TestContext t;
    ScriptedPump pump{t.clock};
    t.wire(pump);
    t.openPort();
    // Abort is raised before the wait starts, yet the wait still makes one step and one read,
    // which decode the 'K', before it reports the abort and clears only that flag.
    t.ctx.receiver.abort = 1;
    t.line().answer({'K'});
    EXPECT_EQ(WaitForReply(t.ctx, std::chrono::milliseconds(2000)), WaitAborted);
    EXPECT_EQ(pump.steps, 1);
    EXPECT_EQ(t.line().reads.size(), 1u);
    EXPECT_EQ(t.ctx.receiver.abort, 0);
    EXPECT_EQ(t.ctx.receiver.ack, 1) << "abort wins; the acknowledgement stays for the next sender to clear";
}

TEST(Receiver, ClickDuringTheWaitAbortsIt) {
    TestContext t;
    ScriptedPump pump{t.clock};
    t.wire(pump);
    t.openPort();
    // Abort is raised during the third step, so the wait ends there instead of running on to 2000
    // ms.
    pump.onStep = [&](int step) {
        if (step == 3) t.ctx.receiver.abort = 1;
    };
    EXPECT_EQ(WaitForReply(t.ctx, std::chrono::milliseconds(2000)), WaitAborted);
    EXPECT_EQ(pump.steps, 3);
}

TEST(Receiver, ReplyArrivingMidWaitEndsItAtThatStep) {
    TestContext t;
    ScriptedPump pump{t.clock};
    t.wire(pump);
    t.openPort();
    pump.onStep = [&](int step) {
        // Steps one to three find the line silent and each costs one Step of clock time; the reply
        // queued during step four is read in that same step, so no fourth Step elapses.
        if (step == 4) t.line().answer({'K'});
    };
    EXPECT_EQ(WaitForReply(t.ctx, std::chrono::milliseconds(2000)), WaitAcknowledged);
    EXPECT_EQ(pump.steps, 4);
    EXPECT_EQ(t.clock.elapsed(), 3 * Step) << "three silent steps, then the reply at once";
    EXPECT_EQ(pump.stepsWatchingInput, 4) << "each step watches the open port for input";
}

TEST(Receiver, SilenceLastsTheWholeNominalTime) {
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "port open" : "port closed");
        TestContext t;
        if (open) t.openPort();
        t.line().answer({0x11, 0x22});  // bytes that are no reply
        EXPECT_EQ(WaitForReply(t.ctx, std::chrono::milliseconds(100)), WaitNothing);
        // With the port open the unrecognised bytes are read and dropped, so the input empties;
        // with it closed nothing is read and they stay. In both cases the wait spends its full 100
        // ms.
        EXPECT_EQ(t.clock.elapsed(), std::chrono::milliseconds(100));
        EXPECT_EQ(t.line().input.empty(), open);
    }
}

TEST(Receiver, WaitBelowOneStepNeitherPumpsNorReads) {
    using std::chrono::milliseconds;
    // A timeout shorter than one Step, including zero and a negative one, makes no step at all, so
    // even the queued 'K' is never read.
    for (milliseconds timeout : {milliseconds(-1), milliseconds(0), milliseconds(4)}) {
        TestContext t;
        ScriptedPump pump{t.clock};
        t.wire(pump);
        t.openPort();
        t.line().answer({'K'});
        EXPECT_EQ(WaitForReply(t.ctx, timeout), WaitNothing) << timeout.count();
        EXPECT_EQ(pump.steps, 0);
        EXPECT_TRUE(t.line().reads.empty());
    }
}

TEST(Receiver, PumpWaitStepsInFiveMillisecondsWithoutWatchingThePort) {
    struct Case {
        std::chrono::milliseconds duration;
        int steps;
    };
    using std::chrono::milliseconds;
    // PumpWait rounds up to whole five-millisecond steps: 1 ms and 5 ms give one step, 6 ms gives
    // two, 300 ms gives 60, and zero or negative durations give none. WaitForReply with 4 ms, by
    // contrast, makes no step.
    for (Case c : {Case{milliseconds(-5), 0}, Case{milliseconds(0), 0}, Case{milliseconds(1), 1},
                   Case{milliseconds(5), 1}, Case{milliseconds(6), 2}, Case{milliseconds(300), 60}}) {
        TestContext t;
        ScriptedPump pump{t.clock};
        pump.waits = false;
        t.wire(pump);
        t.openPort();
        t.line().answer({'K'});
        PumpWait(t.ctx, c.duration);
        EXPECT_EQ(pump.steps, c.steps) << c.duration.count() << " ms";
        EXPECT_EQ(pump.stepsWatchingInput, 0);
        EXPECT_TRUE(t.line().reads.empty()) << "PumpWait reads nothing";
    }
}

TEST(Receiver, PumpWaitLetsItsTimePass) {
    TestContext t;
    // No ScriptedPump is wired here, and the clock still advances by exactly the 50 ms asked for.
    PumpWait(t.ctx, std::chrono::milliseconds(50));
    EXPECT_EQ(t.clock.elapsed(), std::chrono::milliseconds(50));
}

// A Stop during the wait for a frame's answer leaves that answer on its way.
// The port is released (closed as the program or window ends, or reopened by
// the next search) only once the answer has come and the line has then been
// quiet for LineSettleQuiet, or once the wait the Stop cut short would have
// ended. The answer is dropped: the next search never reads it.
TEST(Receiver, APortIsReleasedOnlyOnceTheExchangeAStopCutShortHasSettled) {
    using std::chrono::milliseconds;
    enum class Release { Close, NextSearch };
    struct Case {
        const char* name;
        Release release;
        std::optional<int> answerMs;  // after the frame went out; none: it never comes
        int releasedMs;
    };
    constexpr int StopMs = 20;
    // The expected release times derive from these two constants: an answer at 300 ms releases at
    // 300 + quietMs, while no answer, or one later than the wait, releases at waitMs.
    const int quietMs = static_cast<int>(LineSettleQuiet.count());
    const int waitMs = static_cast<int>(AckTimeout.count());
    const Case cases[] = {
        {"closed once the late answer came and the line went quiet", Release::Close, 300, 300 + quietMs},
        {"closed when the wait would have ended, without an answer", Release::Close, std::nullopt, waitMs},
        {"reopened by the next search once the late answer came", Release::NextSearch, 300, 300 + quietMs},
        {"an answer later than the wait is not waited for", Release::NextSearch, waitMs + 500, waitMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        ScriptedPump pump{t.clock};
        t.wire(pump);
        t.openPort();
        const auto start = t.clock.now();
        const auto elapsedMs = [&] {
            return static_cast<int>(std::chrono::duration_cast<milliseconds>(t.clock.now() - start).count());
        };
        bool answered = false;
        // The answer is queued once, at the first step or sleep whose elapsed time reaches
        // answerMs, so it can land up to a step late; the final check tolerates three Steps.
        const auto deliver = [&] {
            if (c.answerMs && !answered && elapsedMs() >= *c.answerMs) {
                t.line().answer({ReplyAck});
                answered = true;
            }
        };
        pump.onStep = [&](int) {
            // From 20 ms on, every step raises abort, so the wait for the frame's answer ends at
            // its first step past StopMs.
            if (elapsedMs() >= StopMs) t.ctx.receiver.abort = 1;
            deliver();
        };
        pump.onSleep = [&](milliseconds) { deliver(); };
        const std::uint8_t frame[] = {0x01, 0x02, 0x03};
        // The written frame opens an exchange whose answer is still due when the Stop cuts the
        // wait short.
        ASSERT_EQ(WritePort(t.ctx.port, 0, frame), WriteAccepted);
        ASSERT_EQ(WaitForReply(t.ctx, AckTimeout), WaitAborted);
        // From here steps only deliver the answer and no longer raise abort, so whatever waiting
        // happens before the release runs its course.
        pump.onStep = [&](int) { deliver(); };

        int releasedMs = -1;
        if (c.release == Release::Close) {
            ClosePortsOnExit(t.ctx);
            // The elapsed time right after ClosePortsOnExit returns marks the release, since the
            // close happens inside that call.
            releasedMs = elapsedMs();
            EXPECT_EQ(t.line().closes, 1);
        } else {
            // The module answers every wake-up at once, with its identity.
            t.line().onWrite = [&](test::FakeLine& line, const std::vector<std::uint8_t>& bytes) {
                // The first one-byte write is taken as the search's wake-up on the reopened port,
                // so its time marks the release.
                if (bytes.size() == 1 && releasedMs < 0) releasedMs = elapsedMs();
                if (bytes.size() == 1) line.input.insert(line.input.end(), Identity10.begin(), Identity10.end());
            };
            EXPECT_EQ(SearchDevice(t.ctx), SearchFound);
            EXPECT_EQ(t.ctx.identity.chipCode, 0x43);
            // Two opens: the one from openPort above and the search's reopen.
            EXPECT_EQ(t.line().opens, 2) << "reopened";
        }
        EXPECT_NEAR(releasedMs, c.releasedMs, 3 * Step.count());
        // Whichever way the port was released, the stopped-exchange flag must be clear once the
        // exchange has settled.
        EXPECT_FALSE(t.ctx.stoppedExchange) << "settled once";
    }
}

}  // namespace
}  // namespace torvane
