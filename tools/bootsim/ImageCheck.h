#pragma once
// Whether a module's memory holds the image it was updated with, judged row
// by row: a difference is explained only when the last write the device took
// at that place came from a frame the line had damaged in a way its checksum
// could not show. No updater can see such damage on this protocol; every
// other difference under a "Program Ok" is the updater's false success.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bootsim/BootSim.h"

namespace torvane::bootsim {

// Starts the check's line that sums up a failed check whose every difference
// is explained; the line goes on with UnseenDamageText.
inline constexpr std::string_view ExplainedCheckText = "check explained";

// What the bytes of a flash difference are for.
enum class FlashPart {
    Image,       // the image's own bytes
    BootJump,    // the first bytes: the jump into the boot loader
    FinalBlock,  // the row just below the boot loader: fill, then the tail
};

// One flash row, or one EEPROM byte, that does not hold the image.
struct MemoryDifference {
    bool eeprom = false;
    FlashPart part = FlashPart::Image;  // flash only
    std::uint32_t where = 0;            // flash: the row's address in address units; EEPROM: the index
    std::size_t firstByte = 0;          // flash: image byte offset of the first difference
    std::size_t bytes = 0;              // how many bytes differ there
    // Boot jump and final block: the bytes the module holds and those the
    // update writes there (the final block: its tail, or the first fill byte
    // that differs when the tail is right).
    std::vector<std::uint8_t> held, wanted;
    std::size_t shownFrom = 0;     // final block: byte of the row `held` starts at
    bool tailWrong = false;        // final block: its tail differs (not just the fill)
    std::optional<int> lastWrite;  // the frame the device last accepted there
    bool explained = false;        // that frame was damaged by the line
};

struct ImageCheck {
    bool fits = true;                           // false: the image reaches past `room`
    std::size_t room = 0;                       // image bytes an update can write from offset 0
    bool roomEndsAtFinalBlock = false;          // `room` is what lies below the final block, not the whole flash
    std::size_t compared = 0;                   // flash bytes compared
    bool keptRows = false;                      // rows of the protected range were left out
    std::uint32_t rowUnits = 1;                 // address units of a flash row
    bool jumpJudged = false;                    // the boot jump was judged (CheckUpdate, row 0 not kept)
    std::uint32_t entry = 0;                    // the boot loader's entry the jump must reach
    bool finalJudged = false;                   // the final block was judged (CheckUpdate, its row not kept)
    std::uint32_t finalBlock = 0;               // the final block's address, address units
    std::size_t tailBytes = 0;                  // the tail's length
    std::size_t beyond = 0;                     // !fits: image byte offset of the first data past `room`
    std::vector<MemoryDifference> differences;  // EEPROM first, then flash by address

    bool holds() const { return fits && differences.empty(); }
    bool allExplained() const;
};

// Compares a module's flash past the boot jump bytes (4 on PIC18 parts, 8 on
// dsPIC33/PIC24, which the updater replaces on purpose) and outside the rows
// its protected range keeps (which can never hold the image), and its EEPROM,
// with `program` (byte i is image offset i) and `eeprom` (from index 0).
ImageCheck CheckImage(const BootSim& module, const std::vector<std::uint8_t>& program,
                      const std::vector<std::uint8_t>& eeprom);

// All an update must leave in the module: what CheckImage compares, and
// besides (a) the boot jump: the first bytes must hold the jump into this
// module's boot loader (BootJumpBytes), or it would not restart into it;
// (b) the final block, the row just below the boot loader: fill 0xFF with
// `tail` at its end (past the bytes the boot loader reads, zeros), or the
// boot loader would not start the application. The image itself must lie
// below the final block. A row the protected range keeps is not judged.
// Throws std::invalid_argument for a tail longer than a row.
ImageCheck CheckUpdate(const BootSim& module, const std::vector<std::uint8_t>& program,
                       const std::vector<std::uint8_t>& eeprom, const std::vector<std::uint8_t>& tail);

// What the check found, for the operator: one line per difference (a run of
// rows never written makes one line; a wrong boot jump or final block says
// what the module would then fail to do) and the verdict ("check passed",
// "check FAILED" naming a wrong boot jump or final block in plain words, or
// an ExplainedCheckText line naming UnseenDamageText). `image` names the
// image file.
std::vector<std::string> CheckLines(const ImageCheck& check, const std::string& image);

}  // namespace torvane::bootsim
