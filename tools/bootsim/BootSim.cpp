/*
 * Simulates a serial boot loader that an updater talks to. Bytes fed to feedAt are split into
 * wake-up codes, enter-programming bytes, block, EEPROM, access-text and command-4 frames. Each
 * frame is checked, and accepted data lands in simulated flash or EEPROM. Every frame passes
 * through complete(), which numbers it, applies the faults in SimConfig::faults (muting, lost or
 * garbled answers, delays, stray bytes, hang-up) and queues each reply with a due time.
 * GeometryOfChip gives row size, address unit and boot loader position, which framing and block
 * checks depend on. FormatFrameRecord and SummaryLines turn the frame log into text, and lineIdle
 * must be called when the line goes quiet so a half frame gets logged and damage tracking
 * restarts.
 */
#include "tools/bootsim/BootSim.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "images/Scramble.h"

namespace torvane::bootsim {

namespace {

// Bytes a PIC18 boot loader keeps at the top of flash for itself and the
// final block: more from version 5 on.
constexpr std::uint32_t Pic18Reservation = 448;
// Reservation used below LargerReservationVersion; for a 0x8000 chip the final block then starts
// at 0x8000 - 320 = 0x7EC0, against 0x7E40 with 448.
constexpr std::uint32_t Pic18ReservationBefore5 = 320;
constexpr std::uint8_t LargerReservationVersion = 5;
// Applies to J10Chip whatever its version: chip 199 with 0x4000 units gets its final block at
// 0x4000 - 1088 = 0x3BC0.
constexpr std::uint32_t J10Reservation = 1088;
constexpr std::uint8_t J10Chip = 199;
// With address unit 1 a row spans 64 addresses, so handleBlock only takes block addresses that are
// multiples of 64.
constexpr std::uint32_t Pic18RowBytes = 64;
// A dsPIC row of 256 bytes over an address unit of 2 spans 128 address units, which is both the
// block alignment and the size of the final block.
constexpr std::uint32_t DspicRowBytes = 256;
constexpr std::uint32_t DspicAddressUnit = 2;
// Flash size given to a chip code the table does not list; GeometryOfChip then leaves known false
// and treats the chip as a PIC18.
constexpr std::uint32_t StandInFlash = 0x8000;

// Decides address unit, row size and reservation rule in GeometryOfChip; BootJumpBytes picks the
// GOTO encoding from the resulting address unit.
enum class Family { Pic18, Dspic };

// The boot loader of the 2320 (chip 70) enters at 0x1F00 whatever its
// version: the larger reservation from version 5 on lies below its entry.
constexpr std::uint32_t Chip70Entry = 0x1F00;
// The K80 boot loaders (chips 71 and 72) read only the first 4 bytes of the
// final block's tail; an update sends the rest as 0.
constexpr std::uint32_t K80TailRead = 4;
// No fixed entry: the boot loader is entered at its first address.
constexpr std::uint32_t EntryAtBootStart = 0;
// Every byte of the tail is read.
constexpr std::uint32_t WholeTail = 0;

// PIC18 GOTO: two words, low byte first; the target is a word address
// (byte address / 2), 8 bits in the first word and 12 in the second.
constexpr std::uint8_t Pic18GotoOpcode = 0xEF;
constexpr std::uint8_t Pic18GotoSecondWord = 0xF0;
// dsPIC33/PIC24 GOTO: 24-bit words stored in 4 bytes each, the top byte 0;
// the first word holds opcode 0x04 and target bits 15..1, the second target
// bits 22..16.
constexpr std::uint8_t DspicGotoOpcode = 0x04;

// chip code, program memory in address units, family, boot loader entry
// (EntryAtBootStart: its first address), tail bytes its boot loader reads
struct ChipRow {
    std::uint8_t chip;
    std::uint32_t flashUnits;
    Family family;
    // Rows that leave these out keep the sentinels, which GeometryOfChip resolves to the boot
    // loader's first address and a whole row.
    std::uint32_t entry = EntryAtBootStart;
    std::uint32_t tailRead = WholeTail;
};
// Searched linearly by chip code; the loop in GeometryOfChip does not stop at a match, so a code
// listed twice would take its last row.
constexpr ChipRow Chips[] = {
    {66, 0x8000, Family::Pic18},
    {67, 0x8000, Family::Pic18},
    {68, 0x4000, Family::Pic18},
    {69, 0x4000, Family::Pic18},
    {70, 0x2000, Family::Pic18, Chip70Entry},
    {71, 0x8000, Family::Pic18, EntryAtBootStart, K80TailRead},
    {72, 0x10000, Family::Pic18, EntryAtBootStart, K80TailRead},
    {199, 0x4000, Family::Pic18},
    {252, 0xA800, Family::Dspic},
    {254, 0xA800, Family::Dspic},
    {253, 0x15400, Family::Dspic},
};

// Sum modulo 256; block and EEPROM frames pass only when all bytes, checksum included, add to 0,
// so bytes 0x10 and 0x20 need a checksum byte of 0xD0.
std::uint8_t Sum8(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (auto b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum);
}

// Sum modulo 65536, compared in handleSum16Frame with the big-endian 16-bit value in the frame's
// last two bytes.
std::uint16_t Sum16(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (auto b : bytes) sum += b;
    return static_cast<std::uint16_t>(sum);
}

// Big-endian over the first three bytes, so 00 1F 00 gives 0x1F00; callers reach it only once at
// least three bytes are pending.
std::uint32_t Address24(const std::vector<std::uint8_t>& p) {
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

// Linear search, used for the fault lists that name frames by their number.
bool Listed(const std::vector<int>& numbers, int number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// Prints the half-open range inclusively: first 0x7000 and end 0x7100 give "0x7000-0x70FF".
std::string RangeText(const AddressRange& r) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "0x%X-0x%X", r.first, r.end - 1);
    return buf;
}

// A list of frame numbers short enough for one line of the summary.
constexpr std::size_t ListedNumbersMax = 12;
// An empty list gives an empty string; a list of 13 or more prints the first 12 and then ", ...".
std::string NumberList(const std::vector<int>& numbers) {
    std::string s;
    for (std::size_t i = 0; i < numbers.size() && i < ListedNumbersMax; ++i)
        s += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    if (numbers.size() > ListedNumbersMax) s += ", ...";
    return s;
}

// SummaryLines tells erase losses apart from other mutes by comparing the reason with
// ArrivedWhileErasing, so these texts are matched exactly.
constexpr const char* NeverReceived = "never received: nothing done, no answer";
constexpr const char* ArrivedWhileErasing = "arrived while erasing";
// Sets the answer delays apart from the line's noise for one seed.
constexpr std::uint64_t JitterStream = 0x3C6E'F372'FE94'F82BULL;

// The frame is logged for what it was, but the device never saw it.
FrameRecord Muted(FrameRecord r, std::string why) {
    // The record keeps an empty answer, so complete() schedules no answer for it, though strays
    // set for its number are still sent.
    r.verdict = Verdict::Muted;
    r.reason = std::move(why);
    return r;
}

// Frames that carry no checksum of their own.
bool SingleByteCommand(FrameKind k) { return k == FrameKind::WakeUp || k == FrameKind::EnterProgramming; }

// Two uppercase hex digits per byte, joined by gap; buf holds two digits and the terminator.
std::string Hex(std::span<const std::uint8_t> bytes, const char* gap = " ") {
    std::string s;
    s.reserve(bytes.size() * 3);
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i > 0) s += gap;
        s += buf;
    }
    return s;
}

// "4B+30ms", as frames.log and the summary name a stray.
std::string StrayText(const StrayBytes& s) { return Hex(s.bytes, "") + "+" + std::to_string(s.delayMs) + "ms"; }

}  // namespace

// Worked through for chip 70 at version 5: 0x2000 units, reservation 448 (0x1C0), so finalBlock is
// 0x1E40 while the entry stays fixed at 0x1F00.
ChipGeometry GeometryOfChip(std::uint8_t chip, std::uint8_t version) {
    ChipGeometry g;
    g.flashUnits = StandInFlash;
    Family family = Family::Pic18;
    std::uint32_t entry = EntryAtBootStart, tailRead = WholeTail;
    for (const ChipRow& row : Chips) {
        if (row.chip != chip) continue;
        g.known = true;
        g.flashUnits = row.flashUnits;
        family = row.family;
        entry = row.entry;
        tailRead = row.tailRead;
    }
    // The dsPIC final block is the last row: chip 252 gives 0xA800 - 128 = 0xA780.
    if (family == Family::Dspic) {
        g.addressUnit = DspicAddressUnit;
        g.rowBytes = DspicRowBytes;
        g.finalBlock = g.flashUnits - DspicRowBytes / DspicAddressUnit;
    } else {
        g.addressUnit = 1;
        g.rowBytes = Pic18RowBytes;
        // Chip 66 at version 4 takes 320 bytes, giving a final block at 0x7EC0.
        const std::uint32_t reservation = chip == J10Chip                     ? J10Reservation
                                          : version >= LargerReservationVersion ? Pic18Reservation
                                                                                : Pic18ReservationBefore5;
        g.finalBlock = g.flashUnits - reservation;
    }
    // Resolves the sentinels: only chips 71 and 72 keep a tail read of 4; every other chip reads a
    // whole row of 64 or 256 bytes.
    g.entry = entry == EntryAtBootStart ? g.bootStart() : entry;
    g.tailRead = tailRead == WholeTail ? g.rowBytes : tailRead;
    return g;
}

// A PIC18 entry at byte 0x1F00 is word 0x0F80 and gives 80 EF 0F F0; bits 16 to 19 of the word go
// into the low nibble of the last byte.
std::vector<std::uint8_t> BootJumpBytes(const ChipGeometry& g) {
    const std::uint32_t e = g.entry;
    if (g.addressUnit == 1) {
        const std::uint32_t word = e / 2;
        return {static_cast<std::uint8_t>(word), Pic18GotoOpcode, static_cast<std::uint8_t>(word >> 8),
                static_cast<std::uint8_t>(Pic18GotoSecondWord | ((word >> 16) & 0x0F))};
    }
    // Bit 0 of the byte address is cleared, so an entry at 0xA780 gives 80 A7 04 00 00 00 00 00.
    return {static_cast<std::uint8_t>(e & 0xFE), static_cast<std::uint8_t>(e >> 8), DspicGotoOpcode, 0,
            static_cast<std::uint8_t>((e >> 16) & 0x7F), 0, 0, 0};
}

// A range exists only when a record is sent and both its start and length are non-zero; the start
// is widened before adding, so 0x7000 and 0x100 give [0x7000, 0x7100).
std::optional<AddressRange> SimConfig::protectedRange() const {
    if (!sendsRecord() || recordRangeStart == 0 || recordRangeLength == 0) return std::nullopt;
    return AddressRange{recordRangeStart, std::uint32_t{recordRangeStart} + recordRangeLength};
}

// Names written into frames.log lines; a value outside the enum prints "?".
const char* KindName(FrameKind k) {
    switch (k) {
        case FrameKind::WakeUp: return "wake-up";
        case FrameKind::EnterProgramming: return "enter-programming";
        case FrameKind::Block: return "block";
        case FrameKind::Eeprom: return "eeprom";
        case FrameKind::AccessText: return "access-text";
        case FrameKind::Command4: return "command-4";
        case FrameKind::Stray: return "stray";
        case FrameKind::Incomplete: return "incomplete";
    }
    return "?";
}

// Verdict names for frames.log; a value outside the enum prints "?".
const char* VerdictName(Verdict v) {
    switch (v) {
        case Verdict::Accepted: return "accepted";
        case Verdict::Refused: return "refused";
        case Verdict::Ignored: return "ignored";
        case Verdict::Muted: return "muted";
    }
    return "?";
}

// Order of fields: number, kind, fields of that kind, verdict, reason, sent or lost answer, delay,
// strays, damage mark, then every byte of the frame.
std::string FormatFrameRecord(const FrameRecord& r) {
    char buf[96];
    std::string line = std::to_string(r.number) + " " + KindName(r.kind);
    switch (r.kind) {
        case FrameKind::Block:
            std::snprintf(buf, sizeof buf, " addr=0x%06X len=%u", r.address, r.length);
            line += buf;
            break;
        case FrameKind::Eeprom:
            std::snprintf(buf, sizeof buf, " index=%u", r.address);
            line += buf;
            // The value byte is printed only when the record holds at least three bytes.
            if (r.bytes.size() > 2) {
                std::snprintf(buf, sizeof buf, " value=0x%02X", r.bytes[2]);
                line += buf;
            }
            break;
        case FrameKind::WakeUp:
            std::snprintf(buf, sizeof buf, " code=%u", r.bytes.empty() ? 0u : unsigned{r.bytes[0]});
            line += buf;
            break;
        default:
            line += " bytes=" + std::to_string(r.bytes.size());
            break;
    }
    line += " ";
    line += VerdictName(r.verdict);
    if (!r.reason.empty()) line += " (" + r.reason + ")";
    if (!r.lostAnswer.empty()) line += " answer=lost(" + Hex(r.lostAnswer) + ")";
    else line += " answer=" + (r.answer.empty() ? std::string("-") : Hex(r.answer));
    // A delay is printed only when positive and when an answer was made, whether sent or lost.
    if (r.answerDelayMs > 0 && !(r.answer.empty() && r.lostAnswer.empty()))
        line += " after=" + std::to_string(r.answerDelayMs) + "ms";
    for (const StrayBytes& stray : r.strays) line += " stray=" + StrayText(stray);
    // Upper case flags a frame the line altered that the device still took, since its checks did
    // not catch the damage.
    if (r.lineDamaged) line += r.verdict == Verdict::Accepted ? " DAMAGED-BY-LINE-UNSEEN" : " damaged-by-line";
    line += " frame=" + Hex(r.bytes);
    return line;
}

// Tallies the log by verdict and reason, then adds one line per active fault and one about the
// protected range, naming frames through NumberList.
std::vector<std::string> SummaryLines(const std::vector<FrameRecord>& frames, const SimConfig& config) {
    int accepted = 0, refused = 0, ignored = 0;
    std::vector<int> muted, lost, intoRange, unseen, fragments, erased, lateWakes, erases;
    std::vector<std::string> strays;
    int longestDelayMs = 0;
    for (const FrameRecord& r : frames) {
        // A damaged single-byte command may be a piece of the broken frame rather than a command
        // the updater sent, so it is listed apart from other damaged frames that were taken.
        if (r.lineDamaged && r.verdict == Verdict::Accepted)
            (SingleByteCommand(r.kind) ? fragments : unseen).push_back(r.number);
        for (const StrayBytes& stray : r.strays)
            strays.push_back(StrayText(stray) + " after frame " + std::to_string(r.number));
        // Answers held back by their own faults (erase or late wake-up) are left out of
        // longestDelayMs, so that figure reports only the lateMs and jitter delays.
        const bool erasing = r.kind == FrameKind::EnterProgramming && config.faults.late204Ms > 0;
        const bool waking = r.kind == FrameKind::WakeUp && config.faults.wakeLateMs > 0;
        const bool answered = !(r.answer.empty() && r.lostAnswer.empty());
        if (!erasing && !waking && answered) longestDelayMs = std::max(longestDelayMs, r.answerDelayMs);
        if (waking && answered) lateWakes.push_back(r.number);
        if (r.kind == FrameKind::EnterProgramming && r.verdict == Verdict::Accepted) erases.push_back(r.number);
        switch (r.verdict) {
            case Verdict::Accepted: ++accepted; break;
            case Verdict::Refused: ++refused; break;
            case Verdict::Ignored: ++ignored; break;
            // Mutes are split by reason, and the total line counts both groups together.
            case Verdict::Muted: (r.reason == ArrivedWhileErasing ? erased : muted).push_back(r.number); break;
        }
        if (!r.lostAnswer.empty()) lost.push_back(r.number);
        if (r.protectedRow) intoRange.push_back(r.number);
    }
    std::vector<std::string> lines;
    lines.push_back(std::to_string(frames.size()) + " frames: " + std::to_string(accepted) + " accepted, " +
                    std::to_string(refused) + " refused, " + std::to_string(ignored) + " ignored, " +
                    std::to_string(muted.size() + erased.size()) + " muted");
    if (!muted.empty()) lines.push_back("muted, never received (nothing done, no answer): frames " + NumberList(muted));
    if (!lost.empty()) lines.push_back("done but the answer lost: frames " + NumberList(lost));
    if (!unseen.empty())
        lines.push_back(std::string(UnseenDamageText) + ": frames " + NumberList(unseen));
    if (!fragments.empty())
        lines.push_back("answered wake-up or enter-programming bytes the line may have made of a broken frame: frames " +
                        NumberList(fragments));
    const SimFaults& f = config.faults;
    if (f.late204Ms > 0) {
        std::string line = "enter-programming answered " + std::to_string(f.late204Ms) + " ms late, erasing meanwhile";
        line += erased.empty() ? ": no frame lost to the erase" : "; lost while erasing: frames " + NumberList(erased);
        lines.push_back(line);
    }
    if (f.wakeLateMs > 0)
        lines.push_back("wake-ups answered " + std::to_string(f.wakeLateMs) + " ms late" +
                        (lateWakes.empty() ? ": none answered" : ": frames " + NumberList(lateWakes)));
    // Erase noise goes out only with an accepted enter-programming frame, which complete()
    // handles, so without one the configured noise is never sent.
    if (!f.eraseNoise.empty() && erases.empty())
        lines.push_back("noise of the erase not sent: the device took no enter-programming command");
    if (f.jitter || f.lateMs > 0) {
        std::string line = "answers late by " + std::to_string(f.lateMs);
        if (f.jitter)
            line += " ms and a further " + std::to_string(f.jitter->minMs) + " to " + std::to_string(f.jitter->maxMs) +
                    " ms (seed " + std::to_string(f.jitter->seed) + ")";
        else
            line += " ms";
        lines.push_back(line + ", in order; the latest went out " + std::to_string(longestDelayMs) +
                        " ms after its frame");
    }
    if (!strays.empty()) {
        std::string line = "stray bytes sent to the updater:";
        for (std::size_t i = 0; i < strays.size(); ++i) line += (i == 0 ? " " : ", ") + strays[i];
        lines.push_back(line);
    }
    std::vector<int> unsent;
    for (const StrayBytes& stray : f.strays)
        if (static_cast<std::size_t>(stray.frame) > frames.size()) unsent.push_back(stray.frame);
    if (!unsent.empty())
        lines.push_back("stray bytes not sent, the frame never came: after frames " + NumberList(unsent));
    const auto range = config.protectedRange();
    if (!range) {
        lines.push_back("no protected range");
    } else if (intoRange.empty()) {
        lines.push_back("protected range " + RangeText(*range) + ": kept, no write into it");
    } else {
        lines.push_back("protected range " + RangeText(*range) + ": " + std::to_string(intoRange.size()) +
                        " block write(s) into it REFUSED, not written: frames " + NumberList(intoRange));
    }
    return lines;
}

// Without jitter the generator is seeded with 1, matching setFaults. Flash holds flashUnits ×
// addressUnit bytes, so chip 253 gets 0x2A800 bytes, all set to ErasedByte.
BootSim::BootSim(SimConfig config)
    : config_(std::move(config)), jitter_(config_.faults.jitter ? config_.faults.jitter->seed : 1, JitterStream) {
    // identityAnswer copies the text into a zero-filled field of RecordTextLength bytes, so a
    // longer text cannot fit.
    if (config_.recordText.size() > static_cast<std::size_t>(RecordTextLength))
        throw std::invalid_argument("the record text holds at most 24 characters");
    if (config_.eepromSize < 0) throw std::invalid_argument("the EEPROM size cannot be negative");
    geometry_ = GeometryOfChip(config_.chip, config_.layoutVersion());
    protected_ = config_.protectedRange();
    flash_.assign(std::size_t{geometry_.flashUnits} * geometry_.addressUnit, ErasedByte);
    eeprom_.assign(static_cast<std::size_t>(config_.eepromSize), ErasedByte);
}

// The generator is reseeded only when the seed changes, so repeated calls with the same seed
// continue the sequence instead of restarting it.
void BootSim::setFaults(const SimFaults& f) {
    const auto seed = [](const SimFaults& faults) { return faults.jitter ? faults.jitter->seed : 1; };
    if (seed(f) != seed(config_.faults)) jitter_ = SeededRandom(seed(f), JitterStream);
    config_.faults = f;
}

// Uses the current time, then drops the due times; stable_sort keeps replies due together in the
// order they were queued.
std::vector<std::uint8_t> BootSim::feed(std::span<const std::uint8_t> bytes, std::span<const ByteDamage> damage) {
    std::vector<Reply> replies = feedAt(now_, bytes, damage);
    std::stable_sort(replies.begin(), replies.end(), [](const Reply& a, const Reply& b) { return a.due < b.due; });
    std::vector<std::uint8_t> out;
    for (const Reply& r : replies) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return out;
}

std::vector<Reply> BootSim::feedAt(std::chrono::milliseconds now, std::span<const std::uint8_t> bytes,
                                   std::span<const ByteDamage> damage) {
    // Time never moves backwards, even if a caller passes an earlier time.
    now_ = std::max(now_, now);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        const bool damaged = i < damage.size() && damage[i] != ByteDamage::None;
        // Once a hang-up has been triggered, the rest of this batch is dropped, as is every byte
        // while the flag stays set.
        if (hangUpDue_) break;
        // Stays set until lineIdle, so a single-byte command arriving later in the same burst is
        // still marked as damaged.
        damagedSinceQuiet_ = damagedSinceQuiet_ || damaged;
        // A wake-up or enter-programming byte right after damage is most
        // likely a piece of the broken frame, not a command the updater sent.
        auto single = [&](FrameRecord r) {
            r.lineDamaged = damagedSinceQuiet_;
            complete(std::move(r));
        };
        // Checked before any framing, so while asleep even a frame-start byte is logged as a
        // stray.
        if (!awake_) {
            // Asleep, the device listens for a wake-up code and nothing else.
            if (IsWakeCode(b)) single(handleWakeUp(b));
            else addStray(b);
            continue;
        }
        if (pending_.empty()) {
            // A frame starts: its first byte says which.
            if (IsWakeCode(b)) {
                single(handleWakeUp(b));
            } else if (b == EnterProgrammingCode) {
                single(handleEnterProgramming(b));
            } else if (b == 0 || b == 1 || b == EepromCode || b == Command4Code) {
                pending_.push_back(b);
                // pendingStart_ lets lostReason judge the frame by when it began, so a frame
                // started during an erase is lost even if it ends afterwards.
                pendingDamaged_ = damaged;
                pendingStart_ = now_;
            } else {
                addStray(b);
            }
            continue;
        }
        pending_.push_back(b);
        pendingDamaged_ = pendingDamaged_ || damaged;
        const std::size_t need = expectedLength();
        // need is 0 while the header is still too short to tell the length, so bytes keep
        // collecting.
        if (need != 0 && pending_.size() >= need) {
            FrameRecord r = handleFrame();
            r.lineDamaged = pendingDamaged_;
            pending_.clear();
            pendingDamaged_ = false;
            complete(std::move(r));
        }
    }
    return std::exchange(replies_, {});
}

// Call when the line goes quiet: it clears the damage memory and logs any half-received frame as
// Incomplete and ignored, with no answer.
std::vector<Reply> BootSim::lineIdle() {
    damagedSinceQuiet_ = false;
    if (pending_.empty()) return std::exchange(replies_, {});
    FrameRecord r;
    r.kind = FrameKind::Incomplete;
    r.length = static_cast<std::uint32_t>(pending_.size());
    r.bytes = std::move(pending_);
    r.verdict = Verdict::Ignored;
    r.reason = "the line went quiet in the middle of the frame";
    r.lineDamaged = pendingDamaged_;
    pending_.clear();
    pendingDamaged_ = false;
    complete(std::move(r));
    return std::exchange(replies_, {});
}

// Needs at least one pending byte. A command-4 frame is code, length byte, body and 16-bit sum, so
// p[1] = 5 means 9 bytes. A block with a 4-byte header and length 64 needs 4 + 64 + 1 = 69 bytes.
std::size_t BootSim::expectedLength() const {
    const std::vector<std::uint8_t>& p = pending_;
    if (p[0] == EepromCode) return EepromFrameLength;
    if (p[0] == Command4Code) return p.size() < 2 ? 0 : std::size_t{2} + p[1] + 2;
    // 0 or 1: a block, or the access-text frame.
    if (p.size() < 3) return 0;
    // The access-text address is checked as soon as three bytes are in, before the header length
    // of a block matters.
    if (Address24(p) == AccessTextAddress) return std::size_t{2} + p[1] + 2;
    const auto h = static_cast<std::size_t>(geometry_.headerLength());
    if (p.size() < h) return 0;
    const std::size_t length = h == 4 ? p[3] : (std::size_t{p[3]} << 8) | p[4];
    return h + length + 1;
}

// frames_.size() + 1 is the number complete() will give this frame, so the mute list names frames
// as the log numbers them.
std::optional<std::string> BootSim::lostReason(std::chrono::milliseconds startedAt) const {
    if (Listed(config_.faults.mute, static_cast<int>(frames_.size()) + 1)) return NeverReceived;
    // Bytes that came while the device erased are lost, so a frame that
    // began then cannot be whole, whenever it ends.
    if (erasingUntil_ && startedAt < *erasingUntil_) return ArrivedWhileErasing;
    return std::nullopt;
}

// Block arrivals are counted per address, muted ones included. If muteBlocks names 0x1000 twice
// and loseBlockAnswers names it once, arrivals 0 and 1 are muted, arrival 2 is written but its
// answer lost, and arrival 3 is answered.
FrameRecord BootSim::handleFrame() {
    const std::vector<std::uint8_t>& p = pending_;
    FrameRecord r;
    r.bytes = p;
    r.length = static_cast<std::uint32_t>(p.size());
    if (p[0] == EepromCode) {
        r.kind = FrameKind::Eeprom;
        r.address = p[1];
    } else if (p[0] == Command4Code) {
        r.kind = FrameKind::Command4;
    } else if (Address24(p) == AccessTextAddress) {
        r.kind = FrameKind::AccessText;
    } else {
        r.kind = FrameKind::Block;
        r.address = Address24(p);
        r.length = geometry_.headerLength() == 4 ? p[3] : (std::uint32_t{p[3]} << 8) | p[4];
        const SimFaults& f = config_.faults;
        const int arrival = blockArrivals_[r.address]++;
        const auto muted = std::count(f.muteBlocks.begin(), f.muteBlocks.end(), r.address);
        const auto lost = std::count(f.loseBlockAnswers.begin(), f.loseBlockAnswers.end(), r.address);
        if (arrival < muted) return Muted(std::move(r), NeverReceived);
        loseBlockAnswer_ = arrival < muted + lost;
    }
    // Runs after the block count is bumped, so a frame lost to an erase still uses up one arrival
    // of its address.
    if (auto why = lostReason(pendingStart_)) return Muted(std::move(r), std::move(*why));

    if (r.kind == FrameKind::Eeprom) handleEeprom(r);
    else if (r.kind == FrameKind::Block) handleBlock(r);
    else handleSum16Frame(r);
    // Every frame that is not muted gets a one-byte answer: Ack when accepted, otherwise Refuse.
    r.answer = {r.verdict == Verdict::Accepted ? Ack : Refuse};
    return r;
}

// Each accepted enter-programming restarts the erase window from the current time when late204Ms
// is set.
FrameRecord BootSim::handleEnterProgramming(std::uint8_t code) {
    FrameRecord r;
    r.kind = FrameKind::EnterProgramming;
    r.length = 1;
    r.bytes = {code};
    if (auto why = lostReason(now_)) return Muted(std::move(r), std::move(*why));
    programming_ = true;
    if (config_.faults.late204Ms > 0) erasingUntil_ = now_ + std::chrono::milliseconds{config_.faults.late204Ms};
    r.verdict = Verdict::Accepted;
    r.answer = {Ack};
    return r;
}

// Called only by handleBlock and handleEeprom, and before their other checks, so a frame with a
// bad checksum can still use up a planned refusal.
bool BootSim::takeRefusal() {
    if (config_.faults.refuseNext <= 0) return false;
    --config_.faults.refuseNext;
    return true;
}

void BootSim::handleBlock(FrameRecord& r) {
    const std::vector<std::uint8_t>& p = r.bytes;
    const int h = geometry_.headerLength();
    r.verdict = Verdict::Refused;

    // For a dsPIC, address 0x400 starts at byte 0x800 and its row spans 128 units; for a PIC18 the
    // units and bytes are the same.
    const std::uint32_t rowUnits = geometry_.rowBytes / geometry_.addressUnit;
    const std::size_t start = std::size_t{r.address} * geometry_.addressUnit;
    const std::size_t end = start + r.length;
    if (takeRefusal()) {
        r.reason = "refused on purpose";
    } else if (Sum8(p) != 0) {
        r.reason = "bad checksum";
    } else if (r.length > geometry_.rowBytes) {
        r.reason = "length above the row size";
    } else if (r.address % rowUnits != 0) {
        r.reason = "address not at the start of a row";
    } else if (start >= flash_.size()) {
        r.reason = "address outside flash";
    } else if (end > std::size_t{geometry_.bootStart()} * geometry_.addressUnit) {
        r.reason = "reaches into the boot loader";
    } else if (protected_ && protected_->overlaps(r.address, r.address + rowUnits)) {
        // The boot loader erases and writes whole rows, so a short block
        // touching the range would still wipe it.
        r.reason = "row in the protected range " + RangeText(*protected_);
        r.protectedRow = true;
    } else {
        // Stored images are scrambled row by row with the low byte of the
        // row's address; flash holds the program as the part runs it.
        const std::uint8_t mask =
            config_.plain ? 0
                          : ScrambleMask(config_.scrambleKey, config_.scrambleEnable,
                                         static_cast<std::uint8_t>(r.address & 0xFF));
        for (std::uint32_t i = 0; i < r.length; ++i)
            flash_[start + i] = static_cast<std::uint8_t>(p[static_cast<std::size_t>(h) + i] ^ mask);
        r.verdict = Verdict::Accepted;
    }
}

void BootSim::handleEeprom(FrameRecord& r) {
    const std::vector<std::uint8_t>& p = r.bytes;
    r.verdict = Verdict::Refused;
    if (takeRefusal()) {
        r.reason = "refused on purpose";
    } else if (Sum8(p) != 0) {
        r.reason = "bad checksum";
    } else if (p[3] != EepromFrameByte3 || p[4] != EepromFrameByte4) {
        r.reason = "malformed EEPROM frame";
    } else if (r.address >= eeprom_.size()) {
        r.reason = "index beyond the EEPROM";
    } else {
        eeprom_[r.address] = p[2];  // EEPROM bytes travel as they are stored
        r.verdict = Verdict::Accepted;
    }
}

// The body is every byte but the last two; the access text is taken from byte 2 up to the sum,
// after the code and length bytes.
void BootSim::handleSum16Frame(FrameRecord& r) {
    const std::vector<std::uint8_t>& p = r.bytes;
    const std::size_t body = p.size() - 2;
    const std::uint16_t sent = static_cast<std::uint16_t>((p[body] << 8) | p[body + 1]);
    r.verdict = Verdict::Refused;
    if (Sum16({p.data(), body}) != sent) {
        r.reason = "bad 16-bit sum";
    } else if (r.kind == FrameKind::AccessText &&
               std::string(p.begin() + 2, p.begin() + static_cast<long>(body)) != AccessTextBytes) {
        r.reason = "unknown access text";
    } else {
        r.verdict = Verdict::Accepted;
    }
}

// wakeBytes_ counts only wake-ups that were received, so with wakeAt 2 the first two are ignored
// and the third one is answered.
FrameRecord BootSim::handleWakeUp(std::uint8_t code) {
    FrameRecord r;
    r.kind = FrameKind::WakeUp;
    r.length = 1;
    r.bytes = {code};
    if (auto why = lostReason(now_)) return Muted(std::move(r), std::move(*why));
    r.verdict = Verdict::Ignored;
    const int index = wakeBytes_++;
    const auto& codes = config_.wakeCodes;
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
        r.reason = "not a wake-up code of this device";
    } else if (index < config_.faults.wakeAt) {
        r.reason = "answers from try " + std::to_string(config_.faults.wakeAt) + " on";
    } else {
        // A wake-up while awake is a new search: start over.
        awake_ = true;
        programming_ = false;
        r.verdict = Verdict::Accepted;
        r.answer = identityAnswer();
    }
    return r;
}

// Without identity the answer is just the chip and Ack. With a record it adds the mark, the
// length, the ignored byte, the zero-padded text, then the range start and length low byte first,
// and an Ack.
std::vector<std::uint8_t> BootSim::identityAnswer() const {
    const SimConfig& c = config_;
    if (!c.identity) return {c.chip, Ack};
    std::vector<std::uint8_t> a{IdentityMark, c.version, c.chip, c.hardware, c.preparation, Ack};
    if (c.sendsRecord()) {
        a.insert(a.end(), {RecordMark, static_cast<std::uint8_t>(RecordDataLength), RecordIgnoredByte});
        std::vector<std::uint8_t> text(RecordTextLength, 0);
        std::copy(c.recordText.begin(), c.recordText.end(), text.begin());
        a.insert(a.end(), text.begin(), text.end());
        a.insert(a.end(), {static_cast<std::uint8_t>(c.recordRangeStart & 0xFF),
                           static_cast<std::uint8_t>(c.recordRangeStart >> 8),
                           static_cast<std::uint8_t>(c.recordRangeLength & 0xFF),
                           static_cast<std::uint8_t>(c.recordRangeLength >> 8), Ack});
    }
    return a;
}

// complete() clears lastWasStray_, so any frame between two runs starts a new entry; bytes added
// to a run do not go through complete() again.
void BootSim::addStray(std::uint8_t b) {
    // Runs of bytes that start no frame make one log entry.
    if (lastWasStray_ && !frames_.empty()) {
        frames_.back().bytes.push_back(b);
        ++frames_.back().length;
        return;
    }
    FrameRecord r;
    r.kind = FrameKind::Stray;
    r.length = 1;
    r.bytes = {b};
    r.verdict = Verdict::Ignored;
    r.reason = awake_ ? "starts no frame" : "asleep";
    complete(std::move(r));
    lastWasStray_ = true;
}

// With lateMs 20 and jitter draws of 5 and then 0, two frames at the same moment are both due at
// now + 25, since the second may not overtake the first.
std::chrono::milliseconds BootSim::answerDue(const FrameRecord& r) {
    const SimFaults& f = config_.faults;
    // One draw per answer, lost or not, so that a seed gives each frame the
    // same delay whatever the other faults do.
    const int jitterMs = f.jitter ? jitter_.between(f.jitter->minMs, f.jitter->maxMs) : 0;
    const bool erasing = r.kind == FrameKind::EnterProgramming && f.late204Ms > 0;
    const bool waking = r.kind == FrameKind::WakeUp && f.wakeLateMs > 0;
    const int delayMs = erasing ? f.late204Ms : waking ? f.wakeLateMs : f.lateMs + jitterMs;
    const std::chrono::milliseconds due = now_ + std::chrono::milliseconds{delayMs};
    // A device answers its frames one after another, never overtaking.
    lastAnswerDue_ = std::max(lastAnswerDue_, due);
    return lastAnswerDue_;
}

// Numbers the frame, schedules the strays and erase noise that belong to it, then the answer
// unless that is lost. A garble applies only to an answer that was not lost. A hang-up stops
// feedAt after this frame.
void BootSim::complete(FrameRecord r) {
    const SimFaults& f = config_.faults;
    // Meant for this frame alone, whatever becomes of its answer.
    const bool loseBlock = std::exchange(loseBlockAnswer_, false);
    r.number = static_cast<int>(frames_.size()) + 1;
    for (const StrayBytes& stray : f.strays) {
        if (stray.frame != r.number) continue;
        r.strays.push_back(stray);
        replies_.push_back({now_ + std::chrono::milliseconds{stray.delayMs}, stray.bytes, true});
    }
    if (r.kind == FrameKind::EnterProgramming && r.verdict == Verdict::Accepted) {
        // The erase starts with the command, whatever becomes of its answer.
        for (const EraseNoise& noise : f.eraseNoise) {
            r.strays.push_back({r.number, noise.delayMs, noise.bytes});
            replies_.push_back({now_ + std::chrono::milliseconds{noise.delayMs}, noise.bytes, true});
        }
    }
    if (!r.answer.empty()) {
        const std::chrono::milliseconds due = answerDue(r);
        // Taken from the ordered due time, so the delay includes any wait behind earlier answers.
        r.answerDelayMs = static_cast<int>((due - now_).count());
        const bool answerLost =
            f.silent || (f.silentAfter && r.number > *f.silentAfter) || Listed(f.loseAnswer, r.number) || loseBlock;
        if (answerLost) r.lostAnswer = std::exchange(r.answer, {});
        if (f.garbleFrame && *f.garbleFrame == r.number && !r.answer.empty()) r.answer[0] ^= GarbleBit;
        if (!r.answer.empty()) replies_.push_back({due, r.answer, false});
    }
    if (f.hangUpAfter && *f.hangUpAfter == r.number) hangUpDue_ = true;
    frames_.push_back(std::move(r));
    lastWasStray_ = false;
}

}  // namespace torvane::bootsim
