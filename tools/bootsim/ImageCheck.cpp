/*
 * Compares a simulated module's EEPROM and flash with the image an update sent, and turns the
 * result into lines for the operator. Compare checks EEPROM byte by byte, then flash byte by byte,
 * skipping the boot jump bytes and any protected rows. It gathers the differing bytes of each row
 * into one MemoryDifference, and Judge tags each one with the last accepted frame that wrote
 * there. CheckImage lets the image fill the whole flash. CheckUpdate keeps it below the final
 * block and also judges the boot jump and the final block's fill and tail. CheckLines relies on
 * the order EEPROM first, then flash by address.
 */
#include "tools/bootsim/ImageCheck.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace torvane::bootsim {

namespace {

// The updater writes its own jump to the boot loader over the first bytes.
constexpr std::size_t Pic18JumpBytes = 4;
constexpr std::size_t DspicJumpBytes = 8;

// The last frame of `kind` the device took at `where`.
const FrameRecord* LastAccepted(const std::vector<FrameRecord>& frames, FrameKind kind, std::uint32_t where) {
    // Searching from the back makes the latest matching record win; rejected frames never count as
    // a write.
    const auto it = std::find_if(frames.rbegin(), frames.rend(), [&](const FrameRecord& f) {
        return f.kind == kind && f.verdict == Verdict::Accepted && f.address == where;
    });
    return it == frames.rend() ? nullptr : &*it;
}

// EEPROM differences look up EEPROM frames by index, flash ones block frames by row address. With
// no accepted write there, lastWrite stays empty and explained stays false.
void Judge(MemoryDifference& d, const std::vector<FrameRecord>& frames) {
    const FrameRecord* last = LastAccepted(frames, d.eeprom ? FrameKind::Eeprom : FrameKind::Block, d.where);
    if (last == nullptr) return;
    d.lastWrite = last->number;
    d.explained = last->lineDamaged;
}

// Image bytes at or past `room` that are not erased: the image reaches there.
std::optional<std::size_t> FirstDataFrom(const std::vector<std::uint8_t>& program, std::size_t room) {
    // When room is at or past the image's end the loop never runs, so an image no longer than the
    // room always fits.
    for (std::size_t i = room; i < program.size(); ++i)
        if (program[i] != ErasedByte) return i;
    return std::nullopt;
}

// The row-by-row comparison of CheckImage with the image held to `room` bytes.
ImageCheck Compare(const BootSim& module, const std::vector<std::uint8_t>& program,
                   const std::vector<std::uint8_t>& eeprom, std::size_t room, bool roomEndsAtFinalBlock) {
    ImageCheck check;
    check.room = room;
    check.roomEndsAtFinalBlock = roomEndsAtFinalBlock;
    const ChipGeometry& g = module.geometry();
    const auto& frames = module.frames();
    const auto& heldEeprom = module.eeprom();
    // An index past the module's EEPROM always counts as a difference. Each EEPROM difference is a
    // single byte, and all of them come before any flash difference.
    for (std::size_t i = 0; i < eeprom.size(); ++i) {
        if (i < heldEeprom.size() && heldEeprom[i] == eeprom[i]) continue;
        MemoryDifference d;
        d.eeprom = true;
        d.where = static_cast<std::uint32_t>(i);
        d.firstByte = i;
        d.bytes = 1;
        Judge(d, frames);
        check.differences.push_back(d);
    }
    const auto& flash = module.flash();
    // An oversized image returns with only its EEPROM differences. fits=false then makes both
    // holds() and allExplained() false.
    if (const auto past = FirstDataFrom(program, room)) {
        check.fits = false;
        check.beyond = *past;
        return check;
    }
    // Row size alone picks the jump length: rows over 255 bytes skip 8 bytes, smaller rows skip 4.
    const std::size_t skip = g.rowBytes > 255 ? DspicJumpBytes : Pic18JumpBytes;
    // For example, 128-byte rows with 2-byte address units give 64 units per row.
    const std::uint32_t rowUnits = g.rowBytes / g.addressUnit;
    check.rowUnits = rowUnits;
    std::size_t keptFrom = 0, keptTo = 0;  // image bytes of the rows the device keeps
    if (const auto range = module.config().protectedRange()) {
        // The protected range is widened outward to whole rows. With 64-byte rows and 1-byte
        // units, a range from 0x50 to 0xA0 keeps rows 1 and 2: keptFrom = 1*64 = 64 and keptTo =
        // ((0xA0+63)/64)*64 = 192.
        keptFrom = std::size_t{range->first / rowUnits} * g.rowBytes;
        keptTo = std::size_t{(range->end + rowUnits - 1) / rowUnits} * g.rowBytes;
        check.keptRows = keptTo > keptFrom;
    }
    // Bytes past the image's end are not compared. Past room there is no image data, as the
    // FirstDataFrom check proved.
    const std::size_t end = std::min(program.size(), room);
    for (std::size_t i = skip; i < end; ++i) {
        if (i >= keptFrom && i < keptTo) continue;
        ++check.compared;
        if (flash[i] == program[i]) continue;
        // This is the row's start in address units. Byte 200 with 64-byte rows and 32 units per
        // row lies in row 3, at 3*32 = 0x60.
        const auto row = static_cast<std::uint32_t>(i / g.rowBytes * rowUnits);
        // Bytes arrive in ascending order, so a row's differing bytes are consecutive and extend
        // the last entry. The eeprom test keeps a flash row apart from an EEPROM entry with the
        // same number.
        if (check.differences.empty() || check.differences.back().eeprom || check.differences.back().where != row) {
            MemoryDifference d;
            d.where = row;
            d.firstByte = i;
            Judge(d, frames);
            check.differences.push_back(d);
        }
        // A new entry starts at zero, so bytes counts exactly the differing bytes of the row.
        ++check.differences.back().bytes;
    }
    return check;
}

// Whether the device keeps the row holding image byte `at` from every write.
bool RowKept(const BootSim& module, std::size_t at) {
    const auto range = module.config().protectedRange();
    if (!range) return false;
    const ChipGeometry& g = module.geometry();
    const std::uint32_t rowUnits = g.rowBytes / g.addressUnit;
    const auto row = static_cast<std::uint32_t>(at / g.rowBytes * rowUnits);
    // This is true when the range touches any unit of the row, even if it only covers part of it.
    return range->overlaps(row, row + rowUnits);
}

// Longest run of bytes a line of the check shows.
constexpr std::size_t ShownBytesMax = 16;

}  // namespace

// With no differences there is nothing to explain, so a clean check is reported through holds()
// rather than here.
bool ImageCheck::allExplained() const {
    return fits && !differences.empty() &&
           std::all_of(differences.begin(), differences.end(), [](const MemoryDifference& d) { return d.explained; });
}

ImageCheck CheckImage(const BootSim& module, const std::vector<std::uint8_t>& program,
                      const std::vector<std::uint8_t>& eeprom) {
    // The room is the whole flash, so this fits unless the image has data beyond the flash.
    return Compare(module, program, eeprom, module.flash().size(), false);
}

ImageCheck CheckUpdate(const BootSim& module, const std::vector<std::uint8_t>& program,
                       const std::vector<std::uint8_t>& eeprom, const std::vector<std::uint8_t>& tail) {
    const ChipGeometry& g = module.geometry();
    // A longer tail would make tailAt below underflow.
    if (tail.size() > g.rowBytes)
        throw std::invalid_argument("a tail of " + std::to_string(tail.size()) + " bytes does not fit a " +
                                    std::to_string(g.rowBytes) + "-byte row");
    // finalBlock is counted in address units while room is in image bytes. For example, 0x1F00
    // with 2-byte units gives byte 0x3E00.
    const std::size_t finalAt = std::size_t{g.finalBlock} * g.addressUnit;
    ImageCheck check = Compare(module, program, eeprom, finalAt, true);
    check.entry = g.entry;
    check.finalBlock = g.finalBlock;
    check.tailBytes = tail.size();
    // An image that reaches the final block is reported alone; neither the jump nor the final
    // block is judged.
    if (!check.fits) return check;
    const auto& flash = module.flash();
    const auto& frames = module.frames();

    // The boot jump goes before the flash rows, all of which lie at or above it.
    if (!RowKept(module, 0)) {
        check.jumpJudged = true;
        const std::vector<std::uint8_t> jump = BootJumpBytes(g);
        MemoryDifference d;
        d.part = FlashPart::BootJump;
        for (std::size_t i = 0; i < jump.size(); ++i) {
            if (flash[i] == jump[i]) continue;
            // The post-increment test records the first differing byte only once.
            if (d.bytes++ == 0) d.firstByte = i;
        }
        if (d.bytes > 0) {
            // held and wanted hold the whole jump, not just the bytes that differ.
            d.held.assign(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(jump.size()));
            d.wanted = jump;
            Judge(d, frames);
            const auto firstFlash = std::find_if(check.differences.begin(), check.differences.end(),
                                                 [](const MemoryDifference& m) { return !m.eeprom; });
            // The jump goes after the EEPROM entries and before every flash row. A row-0 image
            // difference may also exist, and CheckLines counts the two as one row.
            check.differences.insert(firstFlash, d);
        }
    }

    // The final block, above every row of the image.
    if (!RowKept(module, finalAt)) {
        check.finalJudged = true;
        // The row is erased fill with the tail placed against its end. Tail bytes past tailRead
        // are written as zero. With 64-byte rows, a 6-byte tail and tailRead 4, bytes 58-61 come
        // from the tail and bytes 62-63 are zero.
        std::vector<std::uint8_t> wanted(g.rowBytes, ErasedByte);
        const std::size_t tailAt = g.rowBytes - tail.size();
        for (std::size_t k = 0; k < tail.size(); ++k) wanted[tailAt + k] = k < g.tailRead ? tail[k] : 0;
        MemoryDifference d;
        d.part = FlashPart::FinalBlock;
        d.where = g.finalBlock;
        // These record the first wrong byte of the fill and of the tail, as offsets within the
        // row.
        std::optional<std::size_t> firstFill, firstTail;
        for (std::size_t k = 0; k < g.rowBytes; ++k) {
            if (flash[finalAt + k] == wanted[k]) continue;
            if (d.bytes++ == 0) d.firstByte = finalAt + k;
            if (k < tailAt && !firstFill) firstFill = k;
            if (k >= tailAt && !firstTail) firstTail = k;
        }
        if (d.bytes > 0) {
            d.tailWrong = firstTail.has_value();
            // The tail when it is wrong (from its first wrong byte when it is
            // long), else the first fill byte that is.
            const std::size_t from = d.tailWrong ? (tail.size() <= ShownBytesMax ? tailAt : *firstTail) : *firstFill;
            const std::size_t count = d.tailWrong ? std::min(ShownBytesMax, g.rowBytes - from) : 1;
            d.shownFrom = from;
            d.held.assign(flash.begin() + static_cast<std::ptrdiff_t>(finalAt + from),
                          flash.begin() + static_cast<std::ptrdiff_t>(finalAt + from + count));
            d.wanted.assign(wanted.begin() + static_cast<std::ptrdiff_t>(from),
                            wanted.begin() + static_cast<std::ptrdiff_t>(from + count));
            Judge(d, frames);
            check.differences.push_back(d);
        }
    }
    return check;
}

namespace {

// "40 EF 3F F0"
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    // An empty vector gives an empty string. buf fits two hex digits and the terminator.
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        s += (i == 0 ? "" : " ") + std::string(buf);
    }
    return s;
}

// Which frame last wrote there and whether that explains the difference.
std::string WriteVerdict(const MemoryDifference& d) {
    // Three outcomes: no accepted write, a write damaged by the line, or a write the line left
    // intact.
    if (!d.lastWrite) return "never written: NOT explained";
    return "last written by frame " + std::to_string(*d.lastWrite) +
           (d.explained ? ", damaged by the line: explained" : ", undamaged: NOT explained");
}

// What a module with this difference would fail to do.
constexpr const char* NoRestartText = "the module would not restart into its boot loader";
constexpr const char* NoStartText = "the boot loader would not start the application";

std::string DifferenceLine(const MemoryDifference& d, std::size_t tailBytes) {
    char buf[200];
    // EEPROM entries always take the generic form below, whatever their part.
    switch (d.eeprom ? FlashPart::Image : d.part) {
    case FlashPart::BootJump:
        return "check: boot jump at 0x0 is " + HexBytes(d.held) + ", the boot loader needs " + HexBytes(d.wanted) +
               ": " + NoRestartText + "; " + WriteVerdict(d);
    case FlashPart::FinalBlock: {
        std::snprintf(buf, sizeof buf, "check: final block at 0x%X differs in %zu byte(s): ", d.where, d.bytes);
        std::string line = buf;
        if (!d.tailWrong) {
            // With a right tail, held and wanted hold one byte each: the first fill byte that
            // differs.
            std::snprintf(buf, sizeof buf, "its byte 0x%zX is %02X, the update fills it with %02X", d.shownFrom,
                          d.held.front(), d.wanted.front());
            return line + buf + "; " + WriteVerdict(d);
        }
        // Equal only when a tail of up to 16 bytes was shown in full.
        if (d.held.size() == tailBytes) {  // the whole tail
            line += "it ends with " + HexBytes(d.held);
        } else {
            std::snprintf(buf, sizeof buf, "from its byte 0x%zX it holds ", d.shownFrom);
            line += buf + HexBytes(d.held);
        }
        return line + ", the update writes " + HexBytes(d.wanted) + " there: " + NoStartText + "; " + WriteVerdict(d);
    }
    case FlashPart::Image: break;
    }
    if (d.eeprom) std::snprintf(buf, sizeof buf, "check: data EEPROM index %u differs, ", d.where);
    else
        std::snprintf(buf, sizeof buf, "check: row 0x%X differs in %zu byte(s) from byte 0x%zX, ", d.where, d.bytes,
                      d.firstByte);
    return buf + WriteVerdict(d);
}

}  // namespace

std::vector<std::string> CheckLines(const ImageCheck& check, const std::string& image) {
    std::vector<std::string> lines;
    char buf[200];
    // A too-large image gives one line; its differences are not listed.
    if (!check.fits) {
        if (check.roomEndsAtFinalBlock)
            std::snprintf(buf, sizeof buf,
                          " holds data from byte 0x%zX on, at or above the final block (0x%X): an update writes "
                          "only below it",
                          check.beyond, check.finalBlock);
        else std::snprintf(buf, sizeof buf, " does not fit this device's flash");
        lines.push_back("check FAILED: " + image + buf);
        return lines;
    }
    if (check.holds()) {
        std::string line = "check passed: flash holds " + image + ", all " + std::to_string(check.compared) +
                           " bytes past the boot jump" + (check.keptRows ? " and outside the protected rows" : "");
        if (check.jumpJudged) {
            std::snprintf(buf, sizeof buf, ", the jump into the boot loader at 0x%X", check.entry);
            line += buf;
        }
        if (check.finalJudged) {
            std::snprintf(buf, sizeof buf, ", the final block at 0x%X with the %zu-byte tail", check.finalBlock,
                          check.tailBytes);
            line += buf;
        }
        lines.push_back(line);
        return lines;
    }
    const auto& diffs = check.differences;
    // Only plain image rows qualify; EEPROM bytes, the jump and the final block are always listed
    // alone.
    auto neverWrittenRow = [&](std::size_t k) {
        return !diffs[k].eeprom && diffs[k].part == FlashPart::Image && !diffs[k].lastWrite;
    };
    for (std::size_t k = 0; k < diffs.size(); ++k) {
        const MemoryDifference& d = diffs[k];
        std::size_t last = k;
        // This merges neighbouring rows that were never written. Rows 0x100, 0x140 and 0x180 with
        // 0x40 units per row become one line, "rows 0x100 to 0x180 (3 rows)", and k then jumps
        // past them.
        while (neverWrittenRow(k) && last + 1 < diffs.size() && neverWrittenRow(last + 1) &&
               diffs[last + 1].where == diffs[last].where + check.rowUnits)
            ++last;
        if (last > k) {
            // A whole stretch the updater left out would otherwise fill the screen.
            std::snprintf(buf, sizeof buf, "check: rows 0x%X to 0x%X (%zu rows) differ, never written: NOT explained",
                          d.where, diffs[last].where, last - k + 1);
            lines.push_back(buf);
            k = last;
            continue;
        }
        lines.push_back(DifferenceLine(d, check.tailBytes));
    }
    // The boot jump shares row 0 with the image: one row when both differ.
    std::size_t rows = 0, eepromBytes = 0;
    bool jumpWrong = false, finalWrong = false, finalTailWrong = false, imageRow0 = false;
    for (const MemoryDifference& d : diffs) {
        if (d.eeprom) {
            ++eepromBytes;
            continue;
        }
        ++rows;
        jumpWrong = jumpWrong || d.part == FlashPart::BootJump;
        finalWrong = finalWrong || d.part == FlashPart::FinalBlock;
        finalTailWrong = finalTailWrong || (d.part == FlashPart::FinalBlock && d.tailWrong);
        imageRow0 = imageRow0 || (d.part == FlashPart::Image && d.where == 0);
    }
    if (jumpWrong && imageRow0) --rows;
    const std::string where =
        std::to_string(rows) + " flash row(s) and " + std::to_string(eepromBytes) + " EEPROM byte(s)";
    // fits is already true here, so this rests only on every difference having a damaged last
    // write.
    if (check.allExplained()) {
        lines.push_back(std::string(ExplainedCheckText) + ": memory differs from " + image + " in " + where +
                        ", each last written by a frame " + std::string(UnseenDamageText));
        return lines;
    }
    // What the module would fail to do, in plain words.
    std::string consequence;
    // Only the jump and the final block get plain-word consequences; a wrong tail takes precedence
    // over a wrong fill.
    if (jumpWrong) consequence += std::string("; the boot jump is wrong: ") + NoRestartText;
    if (finalTailWrong) consequence += std::string("; the final block's tail is wrong: ") + NoStartText;
    else if (finalWrong) consequence += "; the final block's fill is wrong";
    lines.push_back("check FAILED: memory differs from " + image + " in " + where + consequence);
    return lines;
}

}  // namespace torvane::bootsim
