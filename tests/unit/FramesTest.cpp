// Frame layouts and checksums, and the verdicts of a frame's transmission.

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "ScriptedPump.h"
#include "TestContext.h"
#include "bootloader/Frames.h"

namespace torvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TestContext;

// Copies the first count bytes of a frame buffer so that a whole header can be compared at once;
// count must stay within FrameBufferSize.
Bytes Head(const std::array<std::uint8_t, FrameBufferSize>& buffer, int count) {
    return Bytes(buffer.begin(), buffer.begin() + count);
}

TEST(Frames, EepromFrameAndItsChecksum) {
    std::array<std::uint8_t, FrameBufferSize> buffer{};
    ASSERT_EQ(BuildEepromFrame(buffer, 3, 0x5A), 5);
    EXPECT_EQ(Head(buffer, 5), (Bytes{0x40, 0x03, 0x5A, 0x01, 0x00}));
    // The five bytes sum to 0x9E, and 0x9E + 0x62 = 0x100, so the expected checksum is the byte
    // that brings the 8-bit total to zero.
    EXPECT_EQ(Checksum8({buffer.data(), 5}), 0x62);
    EXPECT_EQ(buffer[5], 0xFF) << "the rest of the buffer carries the fill";

    BuildEepromFrame(buffer, 300, 0x00);
    // 300 is 0x12C, so the byte kept on the wire is 0x2C, which is 44.
    EXPECT_EQ(buffer[1], 44) << "only the low 8 bits of the index go on the wire";
}

// A 256-byte dsPIC row needs a two-byte big-endian length (0x01 0x00), while a 64-byte PIC18 row
// fits in one byte; the address always takes three bytes, high first.
TEST(Frames, BlockFramesCarryOneOrTwoLengthBytes) {
    struct Case {
        const char* name;
        std::uint32_t address, rowSize;
        std::size_t dataBytes;
        Bytes header;
    };
    const Case cases[] = {
        {"PIC18 full row", 0x000040, 64, 64, {0x00, 0x00, 0x40, 64}},
        {"PIC18 short last block", 0x000080, 64, 2, {0x00, 0x00, 0x80, 2}},
        {"dsPIC full row", 0x012300, 256, 256, {0x01, 0x23, 0x00, 0x01, 0x00}},
        {"dsPIC short last block", 0x000080, 256, 44, {0x00, 0x00, 0x80, 0x00, 0x2C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(c.dataBytes);
        // Counting up from 1 gives every payload byte a distinct value, so a byte that lands one
        // place off shows up as a mismatch.
        std::iota(data.begin(), data.end(), std::uint8_t{1});
        std::array<std::uint8_t, FrameBufferSize> buffer{};
        const int count = BuildBlockFrame(buffer, c.address, c.rowSize, data);
        // The count is the header plus the payload, and the byte just past it must still hold
        // FrameFill.
        ASSERT_EQ(count, static_cast<int>(c.header.size() + c.dataBytes));
        EXPECT_EQ(Head(buffer, static_cast<int>(c.header.size())), c.header);
        EXPECT_EQ(Bytes(buffer.begin() + static_cast<long>(c.header.size()), buffer.begin() + count), data);
        EXPECT_EQ(buffer[static_cast<std::size_t>(count)], FrameFill);
    }
}

TEST(Frames, StartedBlockTakesItsLengthLater) {
    std::array<std::uint8_t, FrameBufferSize> buffer{};
    // The buffer is zeroed first, so the 0xFF found at its end proves that StartBlockFrame filled
    // the whole buffer.
    buffer.fill(0x00);
    ASSERT_EQ(StartBlockFrame(buffer, 0x80, 256), 5);
    EXPECT_EQ(Head(buffer, 5), (Bytes{0x00, 0x00, 0x80, 0x01, 0x00}));
    EXPECT_EQ(buffer[FrameBufferSize - 1], 0xFF) << "the whole buffer is filled";
    // The header first carries the full row length 0x0100; SetBlockLength then writes 0x002C,
    // which is 44 bytes, once the short block's size is known.
    SetBlockLength(buffer, 256, 0x2C);
    EXPECT_EQ(Head(buffer, 5), (Bytes{0x00, 0x00, 0x80, 0x00, 0x2C}));
}

TEST(Frames, FinalBlockIsAFullRowEndingWithTheTail) {
    const Bytes tail = {1, 2, 3, 4, 5, 6, 7, 8};
    std::array<std::uint8_t, FrameBufferSize> buffer{};
    // 4 header bytes, 56 bytes of fill and the 8-byte tail make up the 64-byte row, for 68 bytes
    // in all.
    ASSERT_EQ(BuildFinalBlockFrame(buffer, 0x7FC0, 64, 0xFF, tail, 0), 68);
    EXPECT_EQ(Head(buffer, 4), (Bytes{0x00, 0x7F, 0xC0, 64}));
    EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.begin() + 60), Bytes(56, 0xFF));
    EXPECT_EQ(Bytes(buffer.begin() + 60, buffer.begin() + 68), tail);

    // A scrambled image: its own fill, and the tail masked byte by byte.
    BuildFinalBlockFrame(buffer, 0x7FC0, 64, 0x5A, tail, 0x0F);
    EXPECT_EQ(buffer[4], 0x5A);
    // With the mask 0x0F, tail bytes 1 and 2 become 0x0E and 0x0D.
    EXPECT_EQ(Bytes(buffer.begin() + 60, buffer.begin() + 62), (Bytes{0x0E, 0x0D}));
}

TEST(Frames, FixedFramesCarryASixteenBitSum) {
    TestContext t;
    t.openPort();
    // Nothing is scripted to answer, yet both sends return WriteAccepted, and ack stays 0
    // afterwards.
    EXPECT_EQ(SendCommand4Frame(t.ctx), WriteAccepted);
    EXPECT_EQ(SendAccessTextFrame(t.ctx), WriteAccepted);
    ASSERT_EQ(t.line().writes.size(), 2u);
    // For the command frame, the 16-bit sum 0x0004 is just its command byte.
    EXPECT_EQ(t.line().writes[0], (Bytes{0x04, 0x00, 0x00, 0x04}));
    Bytes access = {0x00, 15};
    for (char ch : std::string("K3m9Tz7Qa2Wd5Hx")) access.push_back(static_cast<std::uint8_t>(ch));
    access.insert(access.end(), {0x04, 0xCC});  // 15 + the text's bytes = 1228
    EXPECT_EQ(t.line().writes[1], access);
    EXPECT_EQ(t.ctx.receiver.ack, 0);
}

// --- verdicts -------------------------------------------------------------------

TEST(ShowErrorCode, EachFailureHasItsRedVerdictAndOthersShowNothing) {
    struct Case {
        SendResult code;
        const char* text;  // null: nothing shown
        Outcome outcome;
    };
    const Case cases[] = {
        {SendNoResponse, " not Response ", Outcome::NotAcknowledged},
        {SendUserAbort, " User Abort !! ", Outcome::Aborted},
        {SendRefused, " CHK Error !! ", Outcome::Refused},
        {IncompatibleBootloader, " Incompatible Bootloader !! ", Outcome::Incompatible},
        {SendLineTooNoisy, " Line too noisy !! ", Outcome::NoisyLine},
        {SendOk, nullptr, Outcome::None},
        {static_cast<SendResult>(-5), nullptr, Outcome::None},
        {static_cast<SendResult>(1), nullptr, Outcome::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TestContext t;
        std::vector<int> notified;
        // Records each code passed to notify, so the test can check that a shown failure notifies
        // exactly once, with 0.
        t.ctx.presenter.notify = [&](std::uint8_t code) { notified.push_back(code); };
        EXPECT_EQ(ShowErrorCode(t.ctx, c.code), c.outcome);
        // OutcomeOf must map each code to the same outcome that ShowErrorCode returns.
        EXPECT_EQ(OutcomeOf(c.code), c.outcome);
        if (c.text == nullptr) {
            EXPECT_FALSE(t.main.Label2.visible());
            EXPECT_TRUE(notified.empty());
            continue;
        }
        EXPECT_TRUE(t.main.Label2.visible());
        EXPECT_EQ(t.main.Label2.caption(), c.text);
        EXPECT_EQ(t.main.Label2.background(), ClRed);
        EXPECT_EQ(notified, std::vector<int>{0});
    }
}

}  // namespace
}  // namespace torvane
