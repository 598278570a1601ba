// Acknowledged transmission over a real pseudo-terminal, the simulated
// module at the far end.

#include <chrono>

#include "RunFixture.h"
#include "bootloader/DeviceSearch.h"
#include "bootloader/AckedLink.h"
#include "bootloader/Frames.h"

using namespace torvane;
using namespace torvane::test;
using bootsim::FrameKind;
using Bytes = std::vector<std::uint8_t>;

namespace {

class LinkFixture : public RunFixture {
protected:
    // A found module, ready for frames; returns a full block frame.
    std::span<const std::uint8_t> Ready(bootsim::SimFaults faults) {
        // Faults are set only after the search has found the module, so the search runs against a
        // module that answers normally and only the frames sent afterwards meet the fault.
        Start({});
        EXPECT_EQ(SearchDevice(*ctx), SearchFound);
        sim->setFaults(faults);
        const Bytes row(256, 0x42);
        // The block is a 256-byte row of 0x42 for address 0x0100. The returned span views the
        // first n bytes of ctx->FrameBuffer in place; it is not a copy.
        const int n = BuildBlockFrame(ctx->FrameBuffer, 0x0100, 256, row);
        return std::span(ctx->FrameBuffer).first(static_cast<std::size_t>(n));
    }
    // Keeps only the bytes of block frames, in the order the simulator recorded them, so wake-up
    // and other frames never count toward the writes.
    std::vector<Bytes> Blocks() const {
        std::vector<Bytes> b;
        for (const auto& f : sim->frames())
            if (f.kind == FrameKind::Block) b.push_back(f.bytes);
        return b;
    }
};

TEST_F(LinkFixture, FiveRefusalsMeanFiveIdenticalWritesThenChkError) {
    bootsim::SimFaults f;
    f.refuseNext = 5;
    const auto frame = Ready(f);
    EXPECT_EQ(AckedLink(*ctx).send(frame), SendRefused);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 5u);
    for (const auto& b : blocks) EXPECT_EQ(b, blocks[0]);
    // Each refused write posts one status, counted from zero: five writes give "Resend 0" through
    // "Resend 4", and the last one stays shown.
    EXPECT_EQ(StatusTexts().back(), "Resend 4");
    std::vector<std::string> resends;
    for (const auto& t : StatusTexts())
        if (t.rfind("Resend", 0) == 0) resends.push_back(t);
    EXPECT_EQ(resends, (std::vector<std::string>{"Resend 0", "Resend 1", "Resend 2", "Resend 3", "Resend 4"}));
}

// The refused frame is written again and then taken. It may go out a third
// time when its 'K' comes late enough to be doubted on a loaded machine:
// the same bytes each time, which write the same row.
TEST_F(LinkFixture, ARefusalThenAnAcknowledgementWritesTheFrameAgain) {
    bootsim::SimFaults f;
    f.refuseNext = 1;
    const auto frame = Ready(f);
    EXPECT_EQ(AckedLink(*ctx).send(frame), SendOk);
    const auto blocks = Blocks();
    // At least two writes are expected, not exactly two, because the frame may go out a third
    // time.
    ASSERT_GE(blocks.size(), 2u);
    for (const auto& b : blocks) EXPECT_EQ(b, blocks[0]);
    std::vector<bootsim::Verdict> verdicts;
    for (const auto& r : sim->frames())
        if (r.kind == FrameKind::Block) verdicts.push_back(r.verdict);
    EXPECT_EQ(verdicts.front(), bootsim::Verdict::Refused);
    EXPECT_EQ(verdicts.back(), bootsim::Verdict::Accepted);
}

TEST_F(LinkFixture, SilenceIsNoResponseAfterTheResendsFullWait) {
    bootsim::SimFaults f;
    f.silent = true;
    const auto frame = Ready(f);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(AckedLink(*ctx).send(frame), SendNoResponse);
    // A silent module is waited out for at least two AckTimeout periods, and every wait is spent.
    // The count is the first write plus each resend.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 2 * AckTimeout);
    EXPECT_EQ(Blocks().size(), 1u + SilentFrameResends);
}

TEST_F(LinkFixture, StopDuringTheWaitIsUserAbort) {
    bootsim::SimFaults f;
    f.silent = true;
    const auto frame = Ready(f);
    // The stop is pressed from the pump's step callback on step 40, while send is still waiting
    // for an answer that never comes.
    pump.onStep = [this](int step) {
        if (step == 40) ctx->front().StopClick();
    };
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(AckedLink(*ctx).send(frame), SendUserAbort);
    // Finishing in less than one AckTimeout shows that the stop cuts the wait short, rather than
    // being seen only once the wait runs out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, AckTimeout);
}

TEST_F(LinkFixture, APortThatIsOpenCannotBeOpenedAgain) {
    Start({});
    ReopenPort(*ctx);
    ASSERT_EQ(FlushPort(ctx->port, ModulePort), PortUsable);
    posix::PosixSerialPorts other;
    // This is a second, separate port set on the port the updater holds open. It must get no
    // device, and its reason must say "in use".
    const auto second = other.open(ModulePort);
    EXPECT_EQ(second.device, nullptr);
    EXPECT_NE(second.reason.find("in use"), std::string::npos) << second.reason;
}

TEST_F(LinkFixture, ChoosingAnotherPortAfterARunReleasesTheFirst) {
    Start({});
    Press();
    ASSERT_EQ(outcome, Outcome::Programmed) << main.Label2.caption();
    ctx->port.CurrentPort = 0;  // COM1, as the port dialog sets it
    // Reopening on COM1 must release COM7, so another opener then gets the device.
    ReopenPort(*ctx);
    posix::PosixSerialPorts other;
    const auto second = other.open(ModulePort);
    EXPECT_NE(second.device, nullptr) << second.reason;
}

TEST_F(LinkFixture, AnUnmappedPortIsInvalidWithItsReasonBeside) {
    Start({});
    ctx->port.CurrentPort = 199;  // COM200: no device behind it
    EXPECT_EQ(SearchDevice(*ctx), SearchPortUnusable);
    EXPECT_EQ(main.Label2.caption(), "Invalid Port Com");
    EXPECT_NE(main.recorded.panelText(DetailPanel).find("COM200"), std::string::npos);
    // No wake-up byte reached the module, so the invalid port is reported before anything is
    // written.
    EXPECT_EQ(sim->wakeBytesSeen(), 0);
}

TEST_F(LinkFixture, TheUpgradeWindowKeepsTheReasonBesideItsVerdict) {
    Start({}, FrontEnd::UpgradeWindow);
    ctx->port.CurrentPort = 199;
    ctx->front().StartClick();
    // The upgrade window shows the verdict in its status panel and the COM name in the detail
    // panel beside it.
    EXPECT_EQ(upgrade->StatusBar1.panelText(StatusPanel), "Invalid Port Com");
    EXPECT_NE(upgrade->StatusBar1.panelText(DetailPanel).find("COM200"), std::string::npos);
}

}  // namespace
