/*
 * Carries out the channel's port operations over PortTable, a fixed array indexed by port number
 * whose slots each hold at most one open device. OpenPort is what fills a slot: it closes any old
 * handle, opens the device through ch.system, configures the line and the write time-outs, and
 * records any failure in the lastOpen fields. The other operations look the slot up through
 * OpenSlot, so an index out of range or a closed slot turns them into no-ops returning their
 * failure value. Every read goes through ReadSome, which feeds the trace hook; ReceiveBuffer is
 * shared by the reads of all ports.
 */
#include "serial/PortChannel.h"

#include <algorithm>
#include <iterator>

namespace torvane {

namespace {

constexpr int ValidIndexMin = 0;
constexpr unsigned MessageBoxOk = 0;  // one OK button, no icon
constexpr std::string_view ErrorCaption = "Error";

// OpenPort's message names this range as COM1..COM(MaxPortIndex+1).
bool InRange(int index) { return index >= ValidIndexMin && index <= MaxPortIndex; }

// The slot of an index when it holds an open port, else nullptr.
PortSlot* OpenSlot(PortChannel& ch, int index) {
    if (!InRange(index)) return nullptr;
    PortSlot& slot = ch.PortTable[static_cast<std::size_t>(index)];
    // A slot counts as open only with both the flag set and a handle present; OpenPort sets the
    // flag last, so a slot whose configuration failed is never seen as open.
    return slot.open != 0 && slot.handle ? &slot : nullptr;
}

// Works on a slot that is already closed: only the flag is cleared then.
void CloseSlot(PortSlot& slot) {
    slot.open = 0;
    if (slot.handle) {
        slot.handle->close();
        slot.handle.reset();
    }
}

void Trace(PortChannel& ch, TraceDirection direction, std::span<const std::uint8_t> bytes) {
    // Nothing reaches the hook when no hook is set or the read or write carried no bytes.
    if (ch.trace && !bytes.empty()) ch.trace(direction, bytes);
}

// One read of at most `into.size()` bytes; a failed read counts as none.
std::size_t ReadSome(PortChannel& ch, SerialDevice& device, std::span<std::uint8_t> into) {
    const long got = device.read(into);
    // A negative result is taken as a failed read and counted, like 0, as no bytes.
    if (got <= 0) return 0;
    // Clamped so that a count larger than the buffer can never reach the trace or the caller.
    const auto n = std::min(static_cast<std::size_t>(got), into.size());
    Trace(ch, TraceDirection::Received, into.first(n));
    return n;
}

// The half-duplex line direction lives on RTS.
void SetDirection(bool transmit, SerialDevice& device) {
    // With RtsOnTransmit true, RTS is raised to transmit and dropped to receive; with it false the
    // two levels swap.
    const bool rtsOn = (RtsOnTransmit && transmit) || (!RtsOnTransmit && !transmit);
    device.setControlLine(ControlLine::Rts, rtsOn);
}

// The channel's parity and stop-bit codes (0 none, 1 odd, 2 even, 3 mark,
// 4 space; 0 one, 1 one and a half, 2 two) in the line's own terms.
std::optional<LineConfig> LineConfigOf(std::uint32_t baudRate, std::uint8_t parity, std::uint8_t stopBits,
                                       std::uint8_t byteSize) {
    constexpr Parity Parities[] = {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space};
    constexpr StopBits Stops[] = {StopBits::One, StopBits::OneAndHalf, StopBits::Two};
    // A parity of 5 or a stop-bit code of 3 has no entry and gives nullopt, which OpenPort handles
    // like a driver refusal; byteSize passes through unchecked.
    if (parity >= std::size(Parities) || stopBits >= std::size(Stops)) return std::nullopt;
    return LineConfig{.baudRate = baudRate,
                      .dataBits = byteSize,
                      .parity = Parities[parity],
                      .stopBits = Stops[stopBits],
                      .flow = FlowControl::None,
                      .inputQueueBytes = InputQueueBytes,
                      .outputQueueBytes = OutputQueueBytes};
}

// Closes the slot so that a device opened but not configured does not stay in it, records why, and
// returns nullptr so that callers can return its result directly.
PortSlot* FailOpen(PortChannel& ch, PortSlot& slot, std::string reason, OpenFailure kind = OpenFailure::Other,
                   std::string holders = {}) {
    CloseSlot(slot);
    ch.lastOpenFailure = std::move(reason);
    ch.lastOpenKind = kind;
    ch.lastOpenHolders = std::move(holders);
    return nullptr;
}

}  // namespace

int ShowMessageBox(PortChannel& ch, std::string_view text, std::string_view caption, unsigned flags) {
    return ch.host ? ch.host->ShowMessageBox(text, caption, flags) : 0;
}

PortSlot* OpenPort(PortChannel& ch, int index, std::uint32_t baudRate, std::uint8_t parity,
                   std::uint8_t stopBits, std::uint8_t byteSize, std::uint8_t halfDuplex) {
    if (!InRange(index)) {
        // No slot is touched here, since an out-of-range index has none.
        ch.lastOpenFailure = ComName(index) + " is outside COM1..COM" + std::to_string(MaxPortIndex + 1);
        ch.lastOpenKind = OpenFailure::OutOfRange;
        ch.lastOpenHolders.clear();
        return nullptr;
    }
    PortSlot& slot = ch.PortTable[static_cast<std::size_t>(index)];
    slot.index = index;
    // The old handle goes first: the device is opened exclusively.
    CloseSlot(slot);

    if (ch.system == nullptr) return FailOpen(ch, slot, "no serial ports on this system");
    OpenResult opened = ch.system->open(index);
    if (!opened.device) {
        // An empty reason from the system is replaced by a generic one naming the port.
        return FailOpen(ch, slot, opened.reason.empty() ? ComName(index) + " cannot be opened" : opened.reason,
                        opened.failure, std::move(opened.holders));
    }
    // Set as soon as the device opens, so it keeps this value even if configuration below fails.
    ch.othersUnseen = opened.othersUnseen;
    slot.handle = std::move(opened.device);
    SerialDevice& device = *slot.handle;
    if (!opened.notice.empty() && ch.notice) ch.notice(opened.notice);

    device.drain();

    const std::optional<LineConfig> config = LineConfigOf(baudRate, parity, stopBits, byteSize);
    if (!config || !device.configure(*config)) {
        // The box blocks until the user answers; only then is the slot closed and the failure
        // recorded.
        ShowMessageBox(ch, ConfigureFailedText, ErrorCaption, MessageBoxOk);
        return FailOpen(ch, slot, std::string(ConfigureFailedText) + " " + ComName(index));
    }

    // Only write time-outs are set; for a 262-byte write the limit is 262 × 10 + 1000 = 3620 ms.
    if (!device.setTimeouts({.writePerByteMs = static_cast<std::uint32_t>(WriteTimeoutPerByte.count()),
                             .writeConstantMs = static_cast<std::uint32_t>(WriteTimeoutConstant.count())})) {
        ShowMessageBox(ch, TimeoutsFailedText, ErrorCaption, MessageBoxOk);
        return FailOpen(ch, slot, std::string(TimeoutsFailedText) + " of " + ComName(index));
    }

    slot.HalfDuplex = halfDuplex;
    // The open flag is set only after every step above has succeeded.
    slot.open = 1;
    // Success clears the failure record, so lastOpenFailure describes only the latest open.
    ch.lastOpenFailure.clear();
    ch.lastOpenKind = OpenFailure::Other;
    ch.lastOpenHolders.clear();
    return &slot;
}

void ClosePort(PortChannel& ch, int index) {
    if (PortSlot* slot = OpenSlot(ch, index)) CloseSlot(*slot);
}

int SetControlLines(PortChannel& ch, int index, int clear) {
    // A device without modem lines (NotSupported) is as good as one whose
    // lines were set: nothing downstream depends on them.
    if (PortSlot* slot = OpenSlot(ch, index)) {
        // Zero raises both lines, and any other value drops them; a closed or out-of-range index
        // changes nothing, and the result is 0 either way.
        const bool on = clear == 0;
        slot->handle->setControlLine(ControlLine::Dtr, on);
        slot->handle->setControlLine(ControlLine::Rts, on);
    }
    return 0;
}

WriteResult WritePort(PortChannel& ch, int index, std::span<const std::uint8_t> bytes) {
    PortSlot* slot = OpenSlot(ch, index);
    if (slot == nullptr) return WriteRejected;
    SerialDevice& device = *slot->handle;
    const bool halfDuplex = slot->HalfDuplex != 0;

    if (halfDuplex) SetDirection(true, device);
    if (!device.write(bytes)) return WriteRejected;
    Trace(ch, TraceDirection::Sent, bytes);
    // The direction is turned back to receive only after this drain returns.
    device.drain();
    if (!halfDuplex) return WriteAccepted;

    SetDirection(false, device);
    if (!AbsorbEcho) return WriteAccepted;

    // Our own bytes come back on a shared line; swallow them so they are not
    // taken for a reply. The scratch bounds each read, so a write longer than
    // the scratch is absorbed over several reads instead of overrunning it.
    std::array<std::uint8_t, EchoScratchSize> scratch{};
    std::size_t remaining = bytes.size();
    // At most EchoAttempts reads, EchoStep apart when a clock is set (about 500 ms in all); echo
    // bytes still missing after that stay in the input, and the write still counts as accepted.
    for (int attempt = 0; attempt < EchoAttempts && remaining > 0; ++attempt) {
        if (ch.clock) ch.clock->sleep(EchoStep);
        const std::size_t want = std::min<std::size_t>(remaining, scratch.size());
        // ReadSome never returns more than want, so remaining cannot wrap below zero.
        remaining -= ReadSome(ch, device, std::span(scratch.data(), want));
    }
    return WriteAccepted;
}

FlushResult FlushPort(PortChannel& ch, std::int16_t index) {
    PortSlot* slot = OpenSlot(ch, index);
    if (slot == nullptr) return PortNotOpen;
    slot->handle->drain();
    return PortUsable;
}

SerialDevice* PortDevice(PortChannel& ch, int index) {
    PortSlot* slot = OpenSlot(ch, index);
    return slot ? slot->handle.get() : nullptr;
}

SerialDevice* CurrentDevice(PortChannel& ch) { return PortDevice(ch, ch.CurrentPort); }

// Reuses the non-const lookup; neither OpenSlot nor PortDevice modifies the channel.
const SerialDevice* CurrentDevice(const PortChannel& ch) { return CurrentDevice(const_cast<PortChannel&>(ch)); }

std::uint16_t ReadPort(PortChannel& ch, int index) {
    SerialDevice* device = PortDevice(ch, index);
    if (device == nullptr) return 0;
    // Reads into the whole 3072-byte buffer, so the count always fits the 16-bit result.
    return static_cast<std::uint16_t>(ReadSome(ch, *device, ch.ReceiveBuffer));
}

std::uint16_t ReadCurrentPort(PortChannel& ch) { return ReadPort(ch, ch.CurrentPort); }

std::uint16_t DrainOnce(PortChannel& ch) {
    if (CurrentDevice(ch) == nullptr) return 0;
    std::fill_n(ch.ReceiveBuffer.begin(), DrainClearBytes, std::uint8_t{0});
    return ReadCurrentPort(ch);
}

void DrainInput(PortChannel& ch) {
    SerialDevice* device = CurrentDevice(ch);
    if (device == nullptr) return;
    // Each read overwrites ReceiveBuffer from its start, so afterwards the buffer holds only what
    // the last non-empty read brought.
    while (ReadSome(ch, *device, ch.ReceiveBuffer) > 0) {
    }
}

std::chrono::microseconds LineTime(PortChannel& ch, std::size_t bytes) {
    const SerialDevice* d = CurrentDevice(ch);
    if (d == nullptr || !d->paced()) return std::chrono::microseconds{0};
    const auto bits = static_cast<long long>(bytes) * LineBitsPerByte;
    // 262 bytes give 262 × 11 = 2882 bits, and 2882 × 1,000,000 / 115200 = 25017 µs; multiplying
    // before dividing keeps the precision.
    return std::chrono::microseconds{bits * 1'000'000 / PortBaudRate};
}

std::chrono::microseconds ShortestLineTime(PortChannel& ch, std::size_t bytes) {
    // LineTime is called only for its check of an open, paced device.
    if (LineTime(ch, bytes).count() == 0) return std::chrono::microseconds{0};
    // 262 bytes give 2620 × 97 / 100 = 2541, less 3 = 2538 bits, which is 22031 µs; for 0 bytes
    // the bits come to −3, which max turns into 0.
    const auto bits = static_cast<long long>(bytes) * FastestBitsPerByte * (100 - LineClockTolerancePercent) / 100 -
                      AnswerLeadBits;
    return std::chrono::microseconds{std::max(bits, 0LL) * 1'000'000 / PortBaudRate};
}

bool CurrentPortGone(const PortChannel& ch) {
    const SerialDevice* d = CurrentDevice(ch);
    // A closed port or no device counts as not gone.
    return d != nullptr && d->gone();
}

}  // namespace torvane
