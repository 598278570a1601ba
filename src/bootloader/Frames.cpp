/*
 * Builds the frames sent to the boot loader and turns failure codes into shown verdicts. A block
 * frame is started by StartBlockFrame, which fills the buffer and writes a 24-bit address and a
 * length. Data is then copied in after the header, or a tail is placed at the row's end. The
 * length field's width follows the row size, so SetBlockLength can later rewrite a started frame's
 * length without moving its data. The access-text and command-4 frames carry a 16-bit sum and go
 * straight to the port.
 */
#include "bootloader/Frames.h"

#include <algorithm>
#include <array>
#include <string>

#include "bootloader/Verdicts.h"

namespace torvane {

namespace {

constexpr std::size_t AddressBytes = 3;

// The field's width depends on rowSize, not on length. A short last block of a 300-byte row still
// takes two bytes: length 20 is written as 0x00 then 0x14.
void WriteLength(std::span<std::uint8_t> buffer, std::uint32_t rowSize, std::uint32_t length) {
    if (rowSize <= OneByteLengthMaxRow) {
        buffer[AddressBytes] = static_cast<std::uint8_t>(length);
    } else {
        buffer[AddressBytes] = static_cast<std::uint8_t>(length >> 8);
        buffer[AddressBytes + 1] = static_cast<std::uint8_t>(length);
    }
}

}  // namespace

std::uint8_t Checksum8(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    // The result is the negated sum. For bytes 0x10 and 0x20 the sum is 0x30 and the checksum
    // 0xD0, and 0x30 + 0xD0 wraps to 0.
    return static_cast<std::uint8_t>(-sum);
}

std::uint16_t Sum16(std::span<const std::uint8_t> bytes) {
    std::uint16_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint16_t>(sum + b);
    return sum;
}

int FrameHeaderLength(std::uint32_t rowSize) {
    return rowSize <= OneByteLengthMaxRow ? ShortHeaderLength : LongHeaderLength;
}

int StartBlockFrame(std::span<std::uint8_t> buffer, std::uint32_t address, std::uint32_t rowSize,
                    std::uint8_t fill) {
    std::fill(buffer.begin(), buffer.end(), fill);
    buffer[0] = static_cast<std::uint8_t>(address >> 16);
    buffer[1] = static_cast<std::uint8_t>(address >> 8);
    buffer[2] = static_cast<std::uint8_t>(address);
    WriteLength(buffer, rowSize, rowSize);
    return FrameHeaderLength(rowSize);
}

void SetBlockLength(std::span<std::uint8_t> buffer, std::uint32_t rowSize, std::uint32_t length) {
    WriteLength(buffer, rowSize, length);
}

int BuildBlockFrame(std::span<std::uint8_t> buffer, std::uint32_t address, std::uint32_t rowSize,
                    std::span<const std::uint8_t> data) {
    const int h = StartBlockFrame(buffer, address, rowSize);
    // StartBlockFrame wrote rowSize as the length; it is replaced by the real data size, and the
    // bytes past the data keep FrameFill.
    SetBlockLength(buffer, rowSize, static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), buffer.begin() + h);
    return h + static_cast<int>(data.size());
}

int BuildFinalBlockFrame(std::span<std::uint8_t> buffer, std::uint32_t address, std::uint32_t rowSize,
                         std::uint8_t fill, std::span<const std::uint8_t> tail, std::uint8_t tailMask) {
    const int h = StartBlockFrame(buffer, address, rowSize, fill);
    const int end = h + static_cast<int>(rowSize);
    // The tail ends exactly at header + rowSize. With a row of 64, a 4-byte header and an 8-byte
    // tail, the tail fills bytes 60..67 and the frame is 68 bytes.
    auto at = buffer.begin() + (end - static_cast<int>(tail.size()));
    for (std::uint8_t b : tail) *at++ = static_cast<std::uint8_t>(b ^ tailMask);
    return end;
}

int BuildEepromFrame(std::span<std::uint8_t> buffer, int index, std::uint8_t value) {
    std::fill(buffer.begin(), buffer.end(), FrameFill);
    buffer[0] = EepromCommand;
    buffer[1] = static_cast<std::uint8_t>(index & 0xFF);
    buffer[2] = value;
    buffer[3] = EepromFrameByte3;
    buffer[4] = EepromFrameByte4;
    return EepromFrameLength;
}

WriteResult SendAccessTextFrame(RunContext& ctx) {
    std::array<std::uint8_t, AccessTextFrameLength> frame{};
    frame[0] = AccessTextCommand;
    frame[1] = static_cast<std::uint8_t>(AccessText.size());
    std::copy(AccessText.begin(), AccessText.end(), frame.begin() + 2);
    // The sum covers the command, the length byte and the 15 text bytes, but not its own two
    // bytes: 2 + 15 + 2 = 19.
    const std::uint16_t sum = Sum16({frame.data(), AccessTextFrameLength - 2});
    frame[AccessTextFrameLength - 2] = static_cast<std::uint8_t>(sum >> 8);
    frame[AccessTextFrameLength - 1] = static_cast<std::uint8_t>(sum);
    return WritePort(ctx.port, ctx.port.CurrentPort, frame);
}

WriteResult SendCommand4Frame(RunContext& ctx) {
    std::array<std::uint8_t, Command4FrameLength> frame{Command4, 0, 0, 0};
    // Only bytes 04 and 00 are summed, giving 4, so the frame is 04 00 00 04.
    const std::uint16_t sum = Sum16({frame.data(), 2});
    frame[2] = static_cast<std::uint8_t>(sum >> 8);
    frame[3] = static_cast<std::uint8_t>(sum);
    return WritePort(ctx.port, ctx.port.CurrentPort, frame);
}

namespace {

struct Verdict {
    SendResult code;
    std::string_view text;
    Outcome outcome;
};
// code, text shown, how the run ended
constexpr std::array<Verdict, 5> Verdicts{{
    {SendNoResponse, NoResponseText, Outcome::NotAcknowledged},
    {SendUserAbort, UserAbortText, Outcome::Aborted},
    {SendRefused, RefusedText, Outcome::Refused},
    {IncompatibleBootloader, IncompatibleText, Outcome::Incompatible},
    {SendLineTooNoisy, NoisyLineText, Outcome::NoisyLine},
}};

// A code missing from the table, such as SendOk, yields nullptr, so no text is shown and
// Outcome::None is returned.
const Verdict* VerdictOf(SendResult code) {
    for (const Verdict& v : Verdicts)
        if (v.code == code) return &v;
    return nullptr;
}

}  // namespace

Outcome OutcomeOf(SendResult code) {
    const Verdict* v = VerdictOf(code);
    return v ? v->outcome : Outcome::None;
}

Outcome ShowErrorCode(RunContext& ctx, SendResult code) {
    const Verdict* v = VerdictOf(code);
    if (v == nullptr) return Outcome::None;
    ctx.runView().failed(v->text);
    return v->outcome;
}

}  // namespace torvane
