// The simulated boot loader: its answers, where written data lands, the rules
// it enforces, the faults it injects, the check of its memory after an
// update, and the runner on a real pseudo-terminal.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TempConfigDir.h"
#include "bootloader/DeviceSearch.h"
#include "bootloader/ReplyDecoder.h"
#include "images/Chips.h"
#include "images/ProductData.h"
#include "tools/mkimage/ProductPacker.h"
#include "platform/posix/PortMap.h"
#include "tools/bootsim/ImageCheck.h"
#include "tools/bootsim/SimRunner.h"

namespace torvane::bootsim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Every Pic18 and Dspic config scrambles under this key; the mask a block's data carries is this
// key plus the low byte of the row's address, so row 0x40 gets 0x5A + 0x40 = 0x9A and row 0x12300
// gets the key itself.
constexpr std::uint8_t Key = 0x5A;

// The appended byte is minus the sum mod 256, so the whole frame sums to zero. Example: 40 03 5A
// 01 00 sums to 0x9E and gets 0x62, the frame the EEPROM test pins.
Bytes WithChecksum(Bytes frame) {
    const int sum = std::accumulate(frame.begin(), frame.end(), 0);
    frame.push_back(static_cast<std::uint8_t>(-sum));
    return frame;
}

// A block frame as the updater builds it: the length field is one byte for
// 64-byte rows and two (high first) for 256-byte rows.
Bytes BlockFrame(std::uint32_t address, std::uint32_t rowBytes, const Bytes& data) {
    // The address goes out in three bytes, high first. Traced: BlockFrame(0x41, 64, {0xAB}) is 00
    // 00 41 01 AB, whose sum 0xED gives the checksum 0x13 seen in the frame log test.
    Bytes f{static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address)};
    // The width of the length field follows rowBytes, not the data: 257 bytes for a 256-byte row
    // keep two length bytes, and 65 bytes for a 64-byte row fit in one, which is how the over-long
    // cases are built.
    if (rowBytes > 255) f.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    f.push_back(static_cast<std::uint8_t>(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    return WithChecksum(f);
}

// Command 0x40, index, value, then 1 and 0 ahead of the checksum; the EEPROM test shows that a
// frame whose fourth byte is 0 is refused.
Bytes EepromFrame(std::uint8_t index, std::uint8_t value) { return WithChecksum({0x40, index, value, 1, 0}); }

// Command, payload length, payload, then the 16-bit sum high byte first.
Bytes WithSum16(Bytes f) {
    // The plain sum, not its negation, in two bytes: for command 4 with an empty payload, 04 00
    // gets 00 04, the frame the access-text test accepts, while 00 05 is refused.
    const int sum = std::accumulate(f.begin(), f.end(), 0);
    f.push_back(static_cast<std::uint8_t>(sum >> 8));
    f.push_back(static_cast<std::uint8_t>(sum));
    return f;
}

Bytes AccessFrame(std::string text = AccessTextBytes) {
    // The length byte is fixed at 15 whatever the text's length, so a 15-character text makes 2 +
    // 15 + 2 = 19 bytes.
    Bytes f{0x00, 15};
    f.insert(f.end(), text.begin(), text.end());
    return WithSum16(f);
}

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // Steps of 7 from the seed, mod 256: seed 3 gives 03 0A 11 18 1F 26 2D 34, the bytes the
    // boot-jump check later reports as the image's own first bytes.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// XOR with one mask, so scrambling twice gives back the input; tests scramble the plain program
// and expect the plain program in flash.
Bytes Scrambled(const Bytes& plain, std::uint8_t mask) {
    Bytes out = plain;
    for (auto& b : out) b ^= mask;
    return out;
}

// Scrambling on under Key, chip 67 at version 10 unless told otherwise; the sim derives its
// geometry from the chip code and version.
SimConfig Pic18(std::uint8_t chip = 67, std::uint8_t version = 10) {
    SimConfig c;
    c.chip = chip;
    c.version = version;
    c.scrambleKey = Key;
    c.scrambleEnable = 1;
    return c;
}

// The same scrambling setup at version 10, with chip 252 by default; these chips take 256-byte
// rows and count two bytes per address unit.
SimConfig Dspic(std::uint8_t chip = 252) { return Pic18(chip, 10); }

// Feeds WakeCode194 and drops the answer, so the sim's log starts with the wake-up as frame 1 and
// the test's own frames are numbered from 2.
BootSim Awake(SimConfig c) {
    BootSim sim(std::move(c));
    sim.feed(Bytes{WakeCode194});
    return sim;
}

// True also for an empty buffer.
bool Erased(const Bytes& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == ErasedByte; });
}

TEST(BootSim, AnswersAWakeUpWithItsIdentity) {
    // The record as expected here: 'R', 28, 0, the text padded with zeros, the four range bytes,
    // then 'K'.
    Bytes record{'R', 28, 0x00};
    const std::string text = "KBV7E BOARD";
    record.insert(record.end(), text.begin(), text.end());
    // Zero padding fills the text field to 24 bytes behind the three header bytes; a longer text
    // cannot fit, which the throw at the end of the test checks.
    record.resize(3 + 24, 0x00);
    record.insert(record.end(), {0x00, 0x10, 0x00, 0x04, 'K'});  // start 0x1000, length 0x400

    struct Case {
        const char* name;
        bool identity;
        std::uint8_t version;
        Bytes expected;
    };
    Bytes withRecord{'V', 10, 252, 26, 0x84, 'K'};
    withRecord.insert(withRecord.end(), record.begin(), record.end());
    // Only the version-10 case appends the record; versions 5 and 32 answer with the six identity
    // bytes, and without identity the sim answers with its chip code and 'K'.
    const Case cases[] = {
        {"version 10 sends the record", true, 10, withRecord},
        {"version 5 sends no record", true, 5, {'V', 5, 252, 26, 0x84, 'K'}},
        {"version 32 sends no record", true, 32, {'V', 32, 252, 26, 0x84, 'K'}},
        {"no identity: chip code and K", false, 10, {252, 'K'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig cfg;
        cfg.identity = c.identity;
        cfg.version = c.version;
        cfg.recordText = text;
        cfg.recordRangeStart = 0x1000;
        cfg.recordRangeLength = 0x400;
        BootSim sim(cfg);
        // WakeCode197 is answered although wakeCodes is left at its default, and the sim counts as
        // awake after it in every case.
        EXPECT_EQ(sim.feed(Bytes{WakeCode197}), c.expected);
        EXPECT_TRUE(sim.awake());
    }
    // The check runs in the constructor: a 25-character record text is refused with
    // invalid_argument before any byte is fed.
    EXPECT_THROW(BootSim([] {
                     SimConfig c;
                     c.recordText = std::string(25, 'x');
                     return c;
                 }()),
                 std::invalid_argument);
}

// The answer is fed byte by byte through the updater's own reply decoder, so sim and decoder are
// checked against each other on a record whose text fills all 24 bytes.
TEST(BootSim, TheUpdatersReceiverReadsItsIdentityAndRecord) {
    SimConfig cfg = Dspic(253);
    cfg.version = 31;
    cfg.recordText = "ABCDEFGHIJKLMNOPQRSTUVWX";  // the full 24
    cfg.recordRangeStart = 0x1234;
    cfg.recordRangeLength = 0x0480;
    BootSim sim(cfg);
    ReceiverState rx;
    DeviceIdentity id;
    for (std::uint8_t b : sim.feed(Bytes{WakeCode194})) FeedReplyByte(rx, id, b);
    EXPECT_EQ(id.biosVersion, 31);
    EXPECT_EQ(id.chipCode, 253);
    EXPECT_EQ(id.hardwareCode, 26);
    EXPECT_EQ(id.preparationCode, 0x84);
    EXPECT_EQ(id.identitySeen, 1);
    // STREQ on data() needs the 24 characters to be followed by a terminator inside recordText.
    EXPECT_STREQ(id.recordText.data(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(id.recordRangeStart, 0x1234);
    EXPECT_EQ(id.recordRangeLength, 0x0480);
    EXPECT_EQ(id.recordDone, 1);
    // The record state machine is back at rest, ready for the next answer.
    EXPECT_EQ(rx.recordState, RecordIdle);
}

TEST(BootSim, SleepsUntilOneOfItsWakeUpCodesAndRestartsOnAnother) {
    SimConfig cfg = Pic18();
    // Only 198 wakes this sim; 194 and 197 are heard but ignored.
    cfg.wakeCodes = {WakeCode198};
    cfg.version = 5;
    BootSim sim(cfg);

    // While asleep, a whole block becomes one Stray log entry holding all its bytes.
    const Bytes block = BlockFrame(0x40, 64, Bytes(64, 0x11));
    EXPECT_TRUE(sim.feed(block).empty()) << "a sleeping device hears no frames";
    EXPECT_TRUE(sim.feed(Bytes{WakeCode194, WakeCode197}).empty()) << "codes it does not answer";
    EXPECT_FALSE(sim.awake());
    EXPECT_TRUE(Erased(sim.flash()));

    const Bytes identity{'V', 5, 67, 26, 0x84, 'K'};
    EXPECT_EQ(sim.feed(Bytes{WakeCode198}), identity);
    EXPECT_EQ(sim.feed(Bytes{EnterProgrammingCode}), Bytes{'K'});
    EXPECT_TRUE(sim.inProgrammingMode());
    // A new search while awake starts over with a fresh answer.
    EXPECT_EQ(sim.feed(Bytes{WakeCode198}), identity);
    EXPECT_FALSE(sim.inProgrammingMode());
    // Four wake bytes: 194 and 197 heard while asleep count as well as the two 198s, so the
    // counter covers every wake byte heard, answered or not.
    EXPECT_EQ(sim.wakeBytesSeen(), 4);

    // Six entries: the stray block, 194, 197, 198, 204 and the second 198; entry 1 is the ignored
    // 194 and entry 3 the first 198.
    ASSERT_EQ(sim.frames().size(), 6u);
    EXPECT_EQ(sim.frames()[0].kind, FrameKind::Stray);
    EXPECT_EQ(sim.frames()[0].bytes, block) << "a run of stray bytes is one entry";
    EXPECT_EQ(sim.frames()[1].verdict, Verdict::Ignored);
    EXPECT_EQ(sim.frames()[3].verdict, Verdict::Accepted);
}

TEST(BootSim, BlocksLandUnscrambledAtTheirAddress) {
    struct Case {
        const char* name;
        SimConfig config;
        std::uint32_t address;       // address units, as on the wire
        std::size_t length;
        std::size_t flashOffset;     // where the first byte lands
        std::uint8_t mask;           // what the updater's stored image carries
        bool byteByByte;
    };
    SimConfig plain = Pic18();
    plain.plain = true;
    SimConfig off = Pic18();
    off.scrambleEnable = 0;
    // PIC18 addresses count bytes and dsPIC addresses two-byte units, so 0xA780 lands at byte
    // 0x14F00. The mask is Key plus the address's low byte, so 0x7E40 gives Key + 0x40; plain and
    // scrambling-off configs store the data as sent, hence mask 0.
    const Case cases[] = {
        {"PIC18 row", Pic18(), 0x0040, 64, 0x0040, static_cast<std::uint8_t>(Key + 0x40), false},
        {"PIC18 short last block", Pic18(), 0x0080, 2, 0x0080, static_cast<std::uint8_t>(Key + 0x80), false},
        {"PIC18 final block", Pic18(), 0x7E40, 64, 0x7E40, static_cast<std::uint8_t>(Key + 0x40), false},
        {"dsPIC row at half the offset", Dspic(), 0x0080, 256, 0x0100, static_cast<std::uint8_t>(Key + 0x80), false},
        {"dsPIC row fed a byte at a time", Dspic(253), 0x12300, 256, 0x24600, Key, true},
        {"dsPIC final block", Dspic(), 0xA780, 256, 0x14F00, static_cast<std::uint8_t>(Key + 0x80), false},
        {"data stored plain", plain, 0x0040, 64, 0x0040, 0, false},
        {"scrambling off", off, 0x0040, 64, 0x0040, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootSim sim = Awake(c.config);
        const Bytes program = Pattern(c.length, 3);
        // The row size from the sim's geometry picks the one- or two-byte length field.
        const Bytes frame = BlockFrame(c.address, sim.geometry().rowBytes, Scrambled(program, c.mask));
        Bytes answer;
        // Fed one byte per call, the frame must still draw exactly one 'K', so the sim assembles a
        // frame across calls.
        if (c.byteByByte) {
            for (std::uint8_t b : frame) {
                const Bytes a = sim.feed(Bytes{b});
                answer.insert(answer.end(), a.begin(), a.end());
            }
        } else {
            answer = sim.feed(frame);
        }
        EXPECT_EQ(answer, Bytes{'K'});
        const Bytes& flash = sim.flash();
        EXPECT_EQ(Bytes(flash.begin() + static_cast<long>(c.flashOffset),
                        flash.begin() + static_cast<long>(c.flashOffset + c.length)),
                  program);
        // Every erased byte outside the block plus each 0xFF the program holds: any other write
        // anywhere in flash would lower the count. 0xFF is the erased value, as the never-written
        // final block in a later test shows.
        EXPECT_EQ(std::count(flash.begin(), flash.end(), ErasedByte),
                  static_cast<long>(flash.size() - c.length) + std::count(program.begin(), program.end(), 0xFF))
            << "nothing else written";
        // The log records the wire address in units, not the flash offset.
        const FrameRecord& r = sim.frames().back();
        EXPECT_EQ(r.kind, FrameKind::Block);
        EXPECT_EQ(r.address, c.address);
        EXPECT_EQ(r.length, c.length);
    }
}

// The product's stored images, sent row by row as they are stored, land in
// flash as the plain program the packer was given.
TEST(BootSim, TheProductsImagesLandAsTheirPlainProgram) {
    // Loads the packer's product description from the source tree; each stored cell is then
    // matched back to the image spec it was built from.
    const mkimage::Product product = mkimage::LoadProduct(TORVANE_SOURCE_DIR "/product");
    // Slot index to chip code for the simulated device; cells whose slot lies past this table, and
    // cells without an image, are skipped.
    constexpr std::uint8_t ChipOfSlot[] = {66, 67, 68, 69, 70, 199, 252, 253, 71, 72};
    int checked = 0;
    for (const ProductCell& cell : product::Cells()) {
        if (!HasImage(cell.image->data) || cell.slot >= std::size(ChipOfSlot)) continue;
        // Row and slot identify the cell both in the stored product and in the packer's spec.
        const auto named = std::find_if(product.cells.begin(), product.cells.end(), [&](const mkimage::CellSpec& c) {
            return c.cell.row == cell.row && c.cell.slot == cell.slot;
        });
        ASSERT_NE(named, product.cells.end());
        const mkimage::ImageSpec& image = product.images[named->image];
        SCOPED_TRACE(image.name);

        SimConfig cfg;
        cfg.chip = ChipOfSlot[cell.slot];
        // A stored-plain image needs a plain sim; otherwise the sim would unscramble bytes that
        // were never scrambled.
        cfg.plain = image.plain;
        BootSim sim = Awake(cfg);
        const ChipGeometry g = sim.geometry();
        // Only the part below the final block is sent: finalBlock is in address units, so for a
        // dsPIC final block at 0xA780 the limit is 0x14F00 bytes.
        const std::size_t size = std::min<std::size_t>(cell.image->data.size(), std::size_t{g.finalBlock} * g.addressUnit);
        // Rows go out as stored, addressed at byte offset / addressUnit; the last row may be
        // shorter than rowBytes.
        for (std::size_t at = 0; at < size; at += g.rowBytes) {
            const std::size_t n = std::min<std::size_t>(g.rowBytes, size - at);
            const auto part = cell.image->data.subspan(at, n);
            const Bytes row(part.begin(), part.end());
            ASSERT_EQ(sim.feed(BlockFrame(static_cast<std::uint32_t>(at / g.addressUnit), g.rowBytes, row)),
                      Bytes{'K'});
        }
        // The stored images, unscrambled by the sim, must equal the plain data the packer was
        // given, over every byte sent.
        EXPECT_TRUE(std::equal(image.data.begin(), image.data.begin() + static_cast<long>(size), sim.flash().begin()));
        ++checked;
    }
    // Guards against every cell being skipped, which would let the loop pass without checking
    // anything.
    EXPECT_GT(checked, 0) << "the product carries images";
}

TEST(BootSim, RefusesBlocksThatBreakItsRulesAndWritesNothing) {
    struct Case {
        const char* name;
        SimConfig config;
        Bytes frame;
        const char* reason;
    };
    Bytes badSum = BlockFrame(0x40, 64, Pattern(64, 1));
    // Byte 10 is in the data; one changed bit alters the 8-bit sum, so the frame fails its
    // checksum.
    badSum[10] ^= 0x01;
    // 65 data bytes still fit a one-byte length field for a 64-byte row, so the frame is well
    // formed but longer than a row.
    Bytes tooLong = BlockFrame(0x40, 64, Pattern(65, 1));
    // Each chip's writable flash ends at its boot loader: chip 67 at version 10 takes its final
    // block at 0x7E40 yet refuses 0x7E80, and a dsPIC block at 0xA800, where its boot jump points,
    // is refused as outside flash.
    const Case cases[] = {
        {"bad checksum", Pic18(), badSum, "bad checksum"},
        {"longer than a row", Pic18(), tooLong, "length above the row size"},
        {"PIC18 not on a row", Pic18(), BlockFrame(0x41, 64, Pattern(2, 1)), "address not at the start of a row"},
        {"dsPIC not on a row", Dspic(), BlockFrame(0x40, 256, Pattern(2, 1)), "address not at the start of a row"},
        {"past the end of flash", Pic18(), BlockFrame(0x10000, 64, Pattern(64, 1)), "address outside flash"},
        {"PIC18 boot loader row", Pic18(), BlockFrame(0x7E80, 64, Pattern(64, 1)), "reaches into the boot loader"},
        {"version 4 keeps less", Pic18(67, 4), BlockFrame(0x7F00, 64, Pattern(64, 1)), "reaches into the boot loader"},
        {"J10 keeps 1088 bytes", Pic18(199), BlockFrame(0x3C00, 64, Pattern(64, 1)), "reaches into the boot loader"},
        {"dsPIC boot loader row", Dspic(), BlockFrame(0xA800, 256, Pattern(256, 1)), "address outside flash"},
        {"dsPIC longer than a row", Dspic(253), BlockFrame(0x100, 256, Pattern(257, 1)), "length above the row size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootSim sim = Awake(c.config);
        // A refusal answers a single 'N', leaves flash erased and logs the reason text the case
        // names.
        EXPECT_EQ(sim.feed(c.frame), Bytes{'N'});
        EXPECT_TRUE(Erased(sim.flash()));
        EXPECT_EQ(sim.frames().back().verdict, Verdict::Refused);
        EXPECT_EQ(sim.frames().back().reason, c.reason);
        // A refused frame must leave no bytes buffered: the next valid block, at row 0, has to be
        // taken.
        EXPECT_EQ(sim.feed(BlockFrame(0, sim.geometry().rowBytes, Pattern(4, 1))), Bytes{'K'})
            << "the device is back in step for the next frame";
    }
    // The row just below the boot loader of a version-4 device is writable.
    BootSim old = Awake(Pic18(67, 4));
    // Version 4 of chip 67 takes 0x7EC0, above the 0x7E80 that version 10 refuses, while its own
    // refusal starts at 0x7F00.
    EXPECT_EQ(old.feed(BlockFrame(0x7EC0, 64, Pattern(64, 1))), Bytes{'K'});
}

// Two flips that cancel in the 8-bit sum get past the checksum. The device
// cannot know, but the simulated line does, and the log and summary say so.
TEST(BootSim, DamageTheChecksumCannotShowIsLogged) {
    BootSim sim = Awake(Pic18());
    Bytes block = BlockFrame(0x40, 64, Pattern(64, 1));
    std::vector<ByteDamage> marks(block.size(), ByteDamage::None);
    // One byte up by one, another down by one: the sum of the frame holds.
    ++block[10];
    --block[20];
    marks[10] = marks[20] = ByteDamage::Flipped;
    EXPECT_EQ(sim.feed(block, marks), Bytes{'K'});
    Bytes refused = BlockFrame(0x80, 64, Pattern(64, 2));
    refused[10] ^= 0x01;
    std::vector<ByteDamage> one(refused.size(), ByteDamage::None);
    one[10] = ByteDamage::Flipped;
    // One flip alone breaks the sum, so frame 3 is refused although it is marked too.
    EXPECT_EQ(sim.feed(refused, one), Bytes{'N'});
    EXPECT_EQ(sim.feed(BlockFrame(0xC0, 64, Pattern(64, 3))), Bytes{'K'});

    const auto& f = sim.frames();
    ASSERT_EQ(f.size(), 4u);
    // Frames 2 and 3 both carry line damage; only the clean frame 4 does not.
    EXPECT_TRUE(f[1].lineDamaged);
    EXPECT_TRUE(f[2].lineDamaged);
    EXPECT_FALSE(f[3].lineDamaged);
    EXPECT_NE(FormatFrameRecord(f[1]).find("DAMAGED-BY-LINE-UNSEEN"), std::string::npos);
    const auto lines = SummaryLines(f, sim.config());
    // The unseen-damage line names frame 2 alone: frame 3's damage was caught by its checksum, so
    // it is not listed there.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(UnseenDamageText) + ": frames 2"), lines.end());
}

TEST(BootSim, EepromFramesWriteOneByteEach) {
    SimConfig cfg = Pic18();
    cfg.eepromSize = 16;
    BootSim sim = Awake(cfg);
    // Pins the EEPROM frame layout and its checksum byte 0x62.
    EXPECT_EQ(EepromFrame(3, 0x5A), (Bytes{0x40, 0x03, 0x5A, 0x01, 0x00, 0x62}));
    EXPECT_EQ(sim.feed(EepromFrame(3, 0x5A)), Bytes{'K'});
    EXPECT_EQ(sim.eeprom()[3], 0x5A) << "EEPROM bytes are stored as they travel";

    Bytes badSum = EepromFrame(4, 0x11);
    badSum.back() ^= 1;
    // Refused in turn: a bad checksum, index 16 on a 16-byte EEPROM, and a frame whose fourth byte
    // is 0 instead of 1.
    const Bytes refused[] = {badSum, EepromFrame(16, 0x11), WithChecksum({0x40, 5, 0x11, 0, 0})};
    for (const Bytes& f : refused) EXPECT_EQ(sim.feed(f), Bytes{'N'});
    Bytes expected(16, ErasedByte);
    expected[3] = 0x5A;
    // Only index 3 holds a value: the three refused frames wrote nothing, and no EEPROM frame
    // touches flash.
    EXPECT_EQ(sim.eeprom(), expected);
    EXPECT_TRUE(Erased(sim.flash()));
}

TEST(BootSim, RecognisesTheAccessTextAndCommand4Frames) {
    BootSim sim = Awake(Pic18());
    // 2 header bytes, 15 text bytes and a 16-bit sum.
    ASSERT_EQ(AccessFrame().size(), 19u);
    EXPECT_EQ(sim.feed(AccessFrame()), Bytes{'K'});
    // 04 00 00 04 is command 4 with an empty payload and its correct 16-bit sum; changing the last
    // byte to 05 breaks the sum.
    EXPECT_EQ(sim.feed(Bytes{0x04, 0x00, 0x00, 0x04}), Bytes{'K'});
    EXPECT_EQ(sim.feed(Bytes{0x04, 0x00, 0x00, 0x05}), Bytes{'N'});
    // A well-formed access frame with a different 15-character text is refused as an unknown
    // access text.
    EXPECT_EQ(sim.feed(AccessFrame("K3m9Tz7Qa2Wd5Hy")), Bytes{'N'});
    // The access frame begins with byte 0x00 like a block at address 0, yet nothing is written to
    // flash.
    EXPECT_TRUE(Erased(sim.flash())) << "the access text is no block at address 0";
    EXPECT_EQ(sim.feed(BlockFrame(0, 64, Pattern(64, 9))), Bytes{'K'}) << "a real block at address 0 still is";

    const auto& log = sim.frames();
    // Six entries: the wake-up, the access text, the two command-4 frames, the unknown text, and
    // the block.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[1].kind, FrameKind::AccessText);
    EXPECT_EQ(log[2].kind, FrameKind::Command4);
    EXPECT_EQ(log[4].reason, "unknown access text");
    EXPECT_EQ(log[5].kind, FrameKind::Block);
}

TEST(BootSim, AFrameLeftUnfinishedIsDroppedWhenTheLineGoesQuiet) {
    BootSim sim = Awake(Pic18());
    const Bytes block = BlockFrame(0x40, 64, Pattern(64, 1));
    // 20 bytes of a 69-byte frame: no answer yet, the sim waits for the rest.
    EXPECT_TRUE(sim.feed({block.data(), 20}).empty());
    EXPECT_TRUE(sim.hasPartialFrame());
    // lineIdle stands for the line going quiet; the partial frame is dropped and logged as
    // Incomplete.
    sim.lineIdle();
    EXPECT_FALSE(sim.hasPartialFrame());
    EXPECT_EQ(sim.frames().back().kind, FrameKind::Incomplete);
    // The wake byte after the drop is read as a new frame, not as byte 21 of the block.
    EXPECT_EQ(sim.feed(Bytes{WakeCode194}).front(), 'V') << "the next byte starts a new frame";
    EXPECT_TRUE(Erased(sim.flash()));
}

TEST(BootSim, FaultsChangeTheAnswersOfTheFramesTheyName) {
    // Frames 1 wake-up, 2 enter programming, 3 and 4 blocks, 5 EEPROM.
    const Bytes identity{'V', 4, 67, 26, 0x84, 'K'};
    // Version 4 of chip 67 answers the wake-up without a record, so frame 1's answer is the six
    // identity bytes.
    const std::vector<Bytes> script = {Bytes{WakeCode194}, Bytes{EnterProgrammingCode},
                                       BlockFrame(0x00, 64, Pattern(64, 1)), BlockFrame(0x40, 64, Pattern(64, 2)),
                                       EepromFrame(0, 0x33)};
    const Bytes K{'K'}, N{'N'}, none{};
    struct Case {
        const char* name;
        SimFaults faults;
        std::vector<Bytes> answers;
        bool blocksWritten;
    };
    // Builds a SimFaults with the one field the lambda sets, leaving the rest at their defaults.
    auto faults = [](auto set) {
        SimFaults f;
        set(f);
        return f;
    };
    // refuseNext 3 refuses both blocks and the EEPROM frame, so EEPROM frames count as data
    // frames; a garbled answer differs in its first byte, 'k' for 'K'; after a hang-up the device
    // hears nothing, so frames 4 and 5 are not even logged.
    const Case cases[] = {
        {"none", {}, {identity, K, K, K, K}, true},
        {"refuse the next 3 data frames", faults([](SimFaults& f) { f.refuseNext = 3; }), {identity, K, N, N, N}, false},
        {"silent", faults([](SimFaults& f) { f.silent = true; }), {none, none, none, none, none}, true},
        {"silent after frame 2", faults([](SimFaults& f) { f.silentAfter = 2; }), {identity, K, none, none, none}, true},
        {"mute frame 3", faults([](SimFaults& f) { f.mute = {3}; }), {identity, K, none, K, K}, true},
        {"garble frame 3", faults([](SimFaults& f) { f.garbleFrame = 3; }), {identity, K, Bytes{'k'}, K, K}, true},
        {"garble the wake-up answer", faults([](SimFaults& f) { f.garbleFrame = 1; }),
         {{'v', 4, 67, 26, 0x84, 'K'}, K, K, K, K}, true},
        {"hang up after frame 3", faults([](SimFaults& f) { f.hangUpAfter = 3; }), {identity, K, K, none, none}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig cfg = Pic18(67, 4);
        cfg.faults = c.faults;
        BootSim sim(cfg);
        for (std::size_t i = 0; i < script.size(); ++i) EXPECT_EQ(sim.feed(script[i]), c.answers[i]) << "frame " << i + 1;
        // Byte 0x40 is where frame 4's block lands; it stays erased when that block was refused or
        // never heard.
        EXPECT_EQ(sim.flash()[0x40] == ErasedByte, !c.blocksWritten);
        // After the hang-up the log stops at frame 3; otherwise every frame's logged answer must
        // match what feed returned.
        if (c.faults.hangUpAfter) {
            EXPECT_TRUE(sim.hangUpDue());
            EXPECT_EQ(sim.frames().size(), 3u) << "nothing is heard after the hang-up";
        } else {
            ASSERT_EQ(sim.frames().size(), 5u);
            for (std::size_t i = 0; i < script.size(); ++i) EXPECT_EQ(sim.frames()[i].answer, c.answers[i]);
        }
    }
}

// A muted frame is one the device never received; a lost answer is one the
// line dropped after the device had done its work. Either way the updater
// hears nothing and sends the same bytes again, which must then land.
TEST(BootSim, AMutedFrameDoesNothingWhileALostAnswerFollowsTheWork) {
    // Version 4 with a 16-byte EEPROM: the wake answer carries no record and index 9 is writable.
    SimConfig cfg = Pic18(67, 4);
    cfg.eepromSize = 16;
    const Bytes program = Pattern(64, 5);
    // Row 0's mask is Key plus 0, so Key alone scrambles it.
    const Bytes row = Scrambled(program, Key);  // the row at address 0
    auto rowWritten = [&](const BootSim& s) { return Bytes(s.flash().begin(), s.flash().begin() + 64) == program; };
    struct Target {
        const char* name;
        Bytes frame;
        std::function<bool(const BootSim&)> done;
    };
    const std::vector<Target> script = {
        {"wake-up", Bytes{WakeCode194}, [](const BootSim& s) { return s.awake(); }},
        {"enter programming", Bytes{EnterProgrammingCode}, [](const BootSim& s) { return s.inProgrammingMode(); }},
        {"block", BlockFrame(0x00, 64, row), rowWritten},
        {"EEPROM", EepromFrame(9, 0x77), [](const BootSim& s) { return s.eeprom()[9] == 0x77; }},
    };
    for (std::size_t target = 0; target < script.size(); ++target) {
        for (const bool mute : {true, false}) {
            SCOPED_TRACE(std::string(script[target].name) + (mute ? ", muted" : ", answer lost"));
            const int number = static_cast<int>(target) + 1;
            SimConfig c = cfg;
            (mute ? c.faults.mute : c.faults.loseAnswer) = {number};
            BootSim faulty(c);
            BootSim clean(cfg);
            for (std::size_t i = 0; i < target; ++i) faulty.feed(script[i].frame);
            // A copy of the device just before the target frame, so a muted frame can be shown to
            // change nothing.
            const BootSim before = faulty;

            // Either fault leaves the updater with no answer.
            EXPECT_TRUE(faulty.feed(script[target].frame).empty());
            EXPECT_EQ(script[target].done(faulty), !mute);
            const FrameRecord& hit = faulty.frames().back();
            EXPECT_EQ(hit.number, number);
            EXPECT_EQ(hit.verdict, mute ? Verdict::Muted : Verdict::Accepted);
            EXPECT_TRUE(hit.answer.empty());
            // A lost answer is still recorded in lostAnswer; a muted frame never had one.
            EXPECT_EQ(hit.lostAnswer.empty(), mute);
            if (mute) {
                EXPECT_EQ(faulty.flash(), before.flash());
                EXPECT_EQ(faulty.eeprom(), before.eeprom());
                EXPECT_EQ(faulty.awake(), before.awake());
                EXPECT_EQ(faulty.wakeBytesSeen(), before.wakeBytesSeen());
            }

            // The updater's second try is frame number + 1 and is answered
            // as in a session without the fault; so is everything after it.
            for (std::size_t i = 0; i < target; ++i) clean.feed(script[i].frame);
            // From the target on, the faulty device gets the target frame again as the updater's
            // resend, and must answer every frame as a device that never met the fault.
            for (std::size_t i = target; i < script.size(); ++i)
                EXPECT_EQ(faulty.feed(script[i].frame), clean.feed(script[i].frame)) << script[i].name;
            // The resend sits right after the faulted frame in the log and carries the next
            // number.
            EXPECT_EQ(faulty.frames()[target + 1].number, number + 1);
            EXPECT_TRUE(rowWritten(faulty));
            EXPECT_EQ(faulty.flash(), clean.flash());
            EXPECT_EQ(faulty.eeprom(), clean.eeprom());
        }
    }
}

TEST(BootSim, AMutedFrameIsNotCountedByTheOtherFaults) {
    SimConfig cfg = Pic18(67, 4);
    // wakeAt 1 leaves the first wake-up heard unanswered, refuseNext 1 refuses the first data
    // frame, and frames 1 and 4 are muted.
    cfg.faults.wakeAt = 1;
    cfg.faults.refuseNext = 1;
    cfg.faults.mute = {1, 4};
    BootSim sim(cfg);
    EXPECT_TRUE(sim.feed(Bytes{WakeCode194}).empty()) << "frame 1: muted";
    EXPECT_TRUE(sim.feed(Bytes{WakeCode194}).empty()) << "frame 2: the first wake-up the device hears";
    EXPECT_EQ(sim.feed(Bytes{WakeCode194}).front(), 'V');
    // Only frames 2 and 3 count: the muted frame 1 was never heard.
    EXPECT_EQ(sim.wakeBytesSeen(), 2);
    const Bytes block = BlockFrame(0x40, 64, Pattern(64, 1));
    EXPECT_TRUE(sim.feed(block).empty()) << "frame 4: muted";
    // The muted frame 4 did not use up refuseNext, so frame 5 is refused and frame 6 taken.
    EXPECT_EQ(sim.feed(block), Bytes{'N'}) << "the refusal is still due";
    EXPECT_EQ(sim.feed(block), Bytes{'K'});
}

// Faults named by a block's row strike that row however the frames before it
// were numbered: here a resend of an earlier row comes first, which would
// move a numbered fault onto another frame.
TEST(BootSim, FaultsNamedByTheRowStrikeItWhateverCameBefore) {
    SimConfig cfg = Pic18(67, 4);
    // Row 0x80 is listed twice, so its first two frames are muted.
    cfg.faults.muteBlocks = {0x80, 0x80};
    // The next frame for 0x80 after the mutes, and the first for 0xC0, are done but lose their
    // answer.
    cfg.faults.loseBlockAnswers = {0x80, 0xC0};
    cfg.faults.refuseNext = 1;  // the first block is refused and sent again
    BootSim sim(cfg);
    sim.feed(Bytes{WakeCode194});
    const Bytes a = BlockFrame(0x40, 64, Pattern(64, 1)), b = BlockFrame(0x80, 64, Pattern(64, 2)),
                c = BlockFrame(0xC0, 64, Pattern(64, 3));
    const Bytes none, K{'K'}, N{'N'};
    struct Step {
        const Bytes& frame;
        Bytes answer;
        Verdict verdict;
        bool answerLost;
    };
    // The refusal and resend of row 0x40 shift every later frame number by one, yet the row-named
    // faults still land on rows 0x80 and 0xC0.
    const Step steps[] = {
        {a, N, Verdict::Refused, false},   {a, K, Verdict::Accepted, false},  // the resend that shifts the numbers
        {b, none, Verdict::Muted, false},  {b, none, Verdict::Muted, false},  // the first two for 0x80
        {b, none, Verdict::Accepted, true},                                   // then one whose answer is lost
        {b, K, Verdict::Accepted, false},  {c, none, Verdict::Accepted, true}, {c, K, Verdict::Accepted, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(sim.frames().size() + 1);
        EXPECT_EQ(sim.feed(step.frame), step.answer);
        EXPECT_EQ(sim.frames().back().verdict, step.verdict);
        EXPECT_EQ(sim.frames().back().lostAnswer.empty(), !step.answerLost);
        if (step.verdict == Verdict::Muted) {
            EXPECT_EQ(sim.frames().back().reason, "never received: nothing done, no answer");
            // A muted write leaves row 0x80 erased.
            EXPECT_EQ(sim.flash()[0x80], ErasedByte);
        }
    }
    BootSim clean(Pic18(67, 4));
    clean.feed(Bytes{WakeCode194});
    clean.feed(b);
    // Row 0x80 ends up as a device without faults writes it.
    EXPECT_TRUE(std::equal(sim.flash().begin() + 0x80, sim.flash().begin() + 0xC0, clean.flash().begin() + 0x80));
    EXPECT_EQ(sim.feed(BlockFrame(0x00, 64, Pattern(64, 4))), K) << "other rows are untouched";
}

// The device keeps the rows touching units S .. S+L-1 of the range its record
// reports. The updater leaves out each row whose next row starts from S to
// S+L; every row it does send must be taken.
TEST(BootSim, KeepsTheProtectedRangeItReportsAndTakesEveryRowTheUpdaterSends) {
    struct Case {
        const char* name;
        SimConfig config;
        std::uint16_t start, length;
        std::uint32_t keptFrom, keptTo;  // rows the device keeps: keptFrom <= row < keptTo
    };
    const Case cases[] = {
        {"dsPIC, eight rows", Dspic(), 0x1000, 0x400, 0x1000, 0x1400},
        {"PIC18, one row", Pic18(), 0x1000, 0x40, 0x1000, 0x1040},
        {"start inside a row keeps that row", Pic18(), 0x1010, 0x70, 0x1000, 0x1080},
        {"up to the final block, which stays writable", Pic18(), 0x7000, 0xE40, 0x7000, 0x7E40},
        {"start 0: nothing kept", Pic18(), 0, 0x400, 0, 0},
        {"length 0: nothing kept", Pic18(), 0x1000, 0, 0, 0},
        {"version 5 sends no record: nothing kept", Pic18(67, 5), 0x1000, 0x400, 0, 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.config.recordRangeStart = c.start;
        c.config.recordRangeLength = c.length;
        BootSim sim = Awake(c.config);
        const ChipGeometry g = sim.geometry();
        // Row size in address units: 64 on PIC18 and 128 on dsPIC.
        const std::uint32_t rowUnits = g.rowBytes / g.addressUnit;

        // The start rounded down to its row: 0x1010 becomes 0x1000.
        const std::uint32_t startRow = c.start / rowUnits * rowUnits;
        // The scan starts four rows ahead of the range, clamped at 0.
        const std::uint32_t from = startRow >= 4 * rowUnits ? startRow - 4 * rowUnits : 0;
        // It ends four rows past the range, with the final block as the last row scanned; for
        // start 0x1010 and length 0x70 on PIC18 the scan runs from 0xF00 up to 0x1180.
        const std::uint32_t to = std::min(std::uint32_t{c.start} + c.length + 4 * rowUnits, g.finalBlock + rowUnits);
        for (std::uint32_t a = from; a < to; a += rowUnits) {
            const bool kept = c.keptFrom <= a && a < c.keptTo;
            const std::uint32_t next = a + rowUnits;
            // The updater skips a row whose next row starts within S to S+L. For S 0x1010 and L
            // 0x70: 0xFC0 is sent (next 0x1000 is below S), 0x1000 and 0x1040 are skipped (next
            // 0x1040 and 0x1080 = S+L), 0x1080 is sent; the skipped rows are exactly the kept
            // ones. With S 0 every row is sent.
            const bool updaterSends = c.start == 0 || next < c.start || next > std::uint32_t{c.start} + c.length;
            if (updaterSends) {
                EXPECT_FALSE(kept) << "the updater sends row " << a;
            }
            // A short block still rewrites the whole row.
            const std::size_t n = a % (2 * rowUnits) == 0 ? g.rowBytes : 2;
            // Rows on an even row boundary get a full row of data, the others only 2 bytes.
            const Bytes answer = sim.feed(BlockFrame(a, g.rowBytes, Pattern(n, 1)));
            const FrameRecord& r = sim.frames().back();
            EXPECT_EQ(answer, Bytes{static_cast<std::uint8_t>(kept ? 'N' : 'K')}) << "row " << a;
            EXPECT_EQ(r.protectedRow, kept) << "row " << a;
            const auto at = sim.flash().begin() + static_cast<long>(a * g.addressUnit);
            if (kept) {
                // Only the bytes the block would have written are checked to be still erased.
                EXPECT_TRUE(std::all_of(at, at + static_cast<long>(n), [](std::uint8_t b) { return b == ErasedByte; }));
                EXPECT_NE(FormatFrameRecord(r).find(" refused (row in the protected range 0x"), std::string::npos);
            }
        }
        const std::vector<std::string> summary = SummaryLines(sim.frames(), sim.config());
        // The summary ends in REFUSED only in the cases where the device keeps a range and so
        // refuses writes into it.
        EXPECT_EQ(summary.back().find("REFUSED") != std::string::npos, c.keptTo != 0) << summary.back();
    }
}

TEST(BootSim, AnswersTheWakeUpOnlyFromTheGivenTryOn) {
    SimConfig cfg = Pic18();
    cfg.faults.wakeAt = 57;
    BootSim sim(cfg);
    // With wakeAt 57 the first 57 wake-ups heard go unanswered and the 58th is answered.
    for (int i = 0; i < 57; ++i) ASSERT_TRUE(sim.feed(Bytes{WakeCode194}).empty()) << "try " << i;
    EXPECT_FALSE(sim.awake());
    EXPECT_EQ(sim.feed(Bytes{WakeCode194}).front(), 'V');
    EXPECT_EQ(sim.wakeBytesSeen(), 58);
}

TEST(BootSim, FrameLogLinesNameKindVerdictAndBytes) {
    SimConfig cfg = Pic18();
    cfg.faults.mute = {3};
    cfg.faults.loseAnswer = {4};
    BootSim sim = Awake(cfg);
    // Frame 2 is refused (0x41 is off the row start), frame 3 muted, frame 4 accepted with its
    // answer lost.
    sim.feed(BlockFrame(0x41, 64, {0xAB}));
    sim.feed(BlockFrame(0x40, 64, {0xAB}));
    sim.feed(BlockFrame(0x40, 64, {0xAB}));
    std::vector<std::string> lines;
    for (const FrameRecord& r : sim.frames()) lines.push_back(FormatFrameRecord(r));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{
                  "2 block addr=0x000041 len=1 refused (address not at the start of a row) answer=4E "
                  "frame=00 00 41 01 AB 13",
                  "3 block addr=0x000040 len=1 muted (never received: nothing done, no answer) answer=- "
                  "frame=00 00 40 01 AB 14",
                  "4 block addr=0x000040 len=1 accepted answer=lost(4B) frame=00 00 40 01 AB 14",
              }));
}

TEST(BootSim, TheSummarySaysWhatWasMutedLostAndKeptFromTheProtectedRange) {
    SimConfig cfg = Pic18();
    cfg.recordRangeStart = 0x1000;
    cfg.recordRangeLength = 0x80;
    cfg.faults.mute = {2};
    cfg.faults.loseAnswer = {3};
    BootSim sim = Awake(cfg);
    // Frame 2 muted and frame 3 accepted but unanswered, both at row 0; frame 4 at 0x1040 falls in
    // the range 0x1000 to 0x107F; the lone 0x55 is frame 5, ignored.
    sim.feed(BlockFrame(0x0000, 64, Pattern(64, 1)));
    sim.feed(BlockFrame(0x0000, 64, Pattern(64, 1)));
    sim.feed(BlockFrame(0x1040, 64, Pattern(64, 1)));
    sim.feed(Bytes{0x55});
    EXPECT_EQ(SummaryLines(sim.frames(), sim.config()),
              (std::vector<std::string>{
                  "5 frames: 2 accepted, 1 refused, 1 ignored, 1 muted",
                  "muted, never received (nothing done, no answer): frames 2",
                  "done but the answer lost: frames 3",
                  "protected range 0x1000-0x107F: 1 block write(s) into it REFUSED, not written: frames 4",
              }));
    // Without faults and with only the wake-up, the range line says it was kept and never written
    // into.
    cfg.faults = {};
    EXPECT_EQ(SummaryLines(Awake(cfg).frames(), cfg),
              (std::vector<std::string>{"1 frames: 1 accepted, 0 refused, 0 ignored, 0 muted",
                                        "protected range 0x1000-0x107F: kept, no write into it"}));
}

// --- faults of time: stray bytes, a late enter-programming answer, jitter ----

// What the device puts on the line for `bytes` arriving at `ms`, as (due, bytes, stray).
struct Out {
    // Due time in ms on the sim's clock, the bytes, and whether they are a stray rather than an
    // answer.
    long dueMs;
    Bytes bytes;
    bool stray;
    bool operator==(const Out&) const = default;
};
// Turns the sim's timed replies into Outs so whole lists compare with ==; an empty marks span
// means an undamaged frame.
std::vector<Out> FeedAt(BootSim& sim, long ms, const Bytes& bytes, std::span<const ByteDamage> marks = {}) {
    std::vector<Out> out;
    for (const Reply& r : sim.feedAt(std::chrono::milliseconds{ms}, bytes, marks))
        out.push_back({static_cast<long>(r.due.count()), r.bytes, r.stray});
    return out;
}
// Lets gtest print an Out in a failed comparison.
std::ostream& operator<<(std::ostream& os, const Out& o) {
    return os << "{" << o.dueMs << " ms, " << testing::PrintToString(o.bytes) << (o.stray ? ", stray}" : "}");
}

// A stray follows its frame whatever became of the frame and its answer: it
// is no answer, and an updater that pairs it with a frame is wrong.
TEST(BootSim, StraysFollowTheirFrameWhateverBecameOfIt) {
    const Bytes K{'K'}, N{'N'};
    struct Case {
        const char* name;
        StrayBytes stray;     // after frame 2, the block
        int lateMs;
        bool mute, loseAnswer;
        std::vector<Out> out;  // for the block arriving at 1000 ms
        const char* logged;
    };
    // A StrayBytes is the frame it follows, its delay and its bytes; the delay counts from the
    // frame's arrival at 1000 ms, never from the answer, whether the answer is on time, late, lost
    // or never made.
    const Case cases[] = {
        {"at once: before the answer", {2, 0, {'K'}}, 0, false, false, {{1000, K, true}, {1000, K, false}}, " stray=4B+0ms"},
        {"at once, the answer late", {2, 0, {'N'}}, 40, false, false, {{1000, N, true}, {1040, K, false}}, " stray=4E+0ms"},
        {"after the answer", {2, 30, {'K'}}, 0, false, false, {{1000, K, false}, {1030, K, true}}, " stray=4B+30ms"},
        {"between a late answer and its frame", {2, 30, {'K', 'K'}}, 50, false, false,
         {{1030, {'K', 'K'}, true}, {1050, K, false}}, " stray=4B4B+30ms"},
        {"the answer lost", {2, 10, {'K'}}, 0, false, true, {{1010, K, true}}, " stray=4B+10ms"},
        {"the frame muted", {2, 0, {'K'}}, 0, true, false, {{1000, K, true}}, " stray=4B+0ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig cfg = Pic18();
        cfg.faults.strays = {c.stray};
        cfg.faults.lateMs = c.lateMs;
        if (c.mute) cfg.faults.mute = {2};
        if (c.loseAnswer) cfg.faults.loseAnswer = {2};
        BootSim sim(cfg);
        FeedAt(sim, 0, Bytes{WakeCode194});
        const Bytes block = BlockFrame(0x40, 64, Pattern(64, 1));
        std::vector<Out> out = FeedAt(sim, 1000, block);
        // Stable, so two outputs due in the same millisecond keep the order the sim returned them
        // in, the stray first in the first case.
        std::stable_sort(out.begin(), out.end(), [](const Out& a, const Out& b) { return a.dueMs < b.dueMs; });
        EXPECT_EQ(out, c.out);
        // flash[0x40] is where the block lands; only the muted case leaves it erased.
        EXPECT_EQ(sim.flash()[0x40] == ErasedByte, c.mute) << "the stray changes nothing of the frame";
        const std::string line = FormatFrameRecord(sim.frames().back());
        EXPECT_NE(line.find(c.logged), std::string::npos) << line;
        // Frame 3, the same block again, brings only its answer.
        EXPECT_TRUE(FeedAt(sim, 2000, block).size() == 1) << "a stray goes out once, after its own frame only";
        const auto summary = SummaryLines(sim.frames(), sim.config());
        // substr(7) drops ' stray=', so ' stray=4B+30ms' is looked up as '4B+30ms after frame 2'.
        EXPECT_NE(std::find(summary.begin(), summary.end(),
                            "stray bytes sent to the updater: " + std::string(c.logged).substr(7) + " after frame 2"),
                  summary.end());
    }
    // A stray after a frame that never comes is reported as not sent, and
    // one after a fragment the line left unfinished goes out when it is dropped.
    SimConfig cfg = Pic18();
    // Strays after frames 2 and 9; frame 2 will be only a fragment, and frame 9 never comes.
    cfg.faults.strays = {{2, 0, {'K'}}, {9, 0, {'K'}}};
    BootSim sim = Awake(cfg);
    EXPECT_TRUE(sim.feed(Bytes{0x00, 0x00}).empty());
    // Dropping the fragment sends frame 2's stray.
    ASSERT_EQ(sim.lineIdle().size(), 1u);
    const auto summary = SummaryLines(sim.frames(), sim.config());
    EXPECT_NE(std::find(summary.begin(), summary.end(), "stray bytes not sent, the frame never came: after frames 9"),
              summary.end());
}

// A module that erases before it answers the enter-programming command hears
// nothing meanwhile: a frame that starts coming before the end is lost, even
// when it ends after it.
TEST(BootSim, TheEraseBeforeTheEnterProgrammingAnswerLosesWhatComesMeanwhile) {
    SimConfig cfg = Pic18(67, 4);
    // The enter-programming answer comes 3000 ms after the command, and the device hears nothing
    // until then.
    cfg.faults.late204Ms = 3000;
    cfg.faults.lateMs = 7;  // does not add to the erase
    cfg.faults.refuseNext = 1;
    BootSim sim(cfg);
    FeedAt(sim, 0, Bytes{WakeCode194});
    // 3100 = 100 + 3000: the 7 ms of lateMs is not added on top of the erase.
    EXPECT_EQ(FeedAt(sim, 100, Bytes{EnterProgrammingCode}), (std::vector<Out>{{3100, {'K'}, false}}));
    EXPECT_EQ(sim.erasingUntil(), std::chrono::milliseconds{3100});

    const Bytes block = BlockFrame(0x40, 64, Pattern(64, 1));
    // Frames 3 to 5 arrive at 2100, 2200, and 3050 to 3150; each begins before 3100 and is muted.
    EXPECT_TRUE(FeedAt(sim, 2100, block).empty()) << "the updater gave up waiting and sent block 0";
    EXPECT_TRUE(FeedAt(sim, 2200, Bytes{EnterProgrammingCode}).empty()) << "nor is a second 204 heard";
    EXPECT_TRUE(FeedAt(sim, 3050, Bytes(block.begin(), block.begin() + 30)).empty());
    // The block began at 3050, inside the erase, and is lost whole although its second part
    // arrives after 3100.
    EXPECT_TRUE(FeedAt(sim, 3150, Bytes(block.begin() + 30, block.end())).empty()) << "began during the erase";
    EXPECT_TRUE(Erased(sim.flash()));
    for (std::size_t i = 2; i < 5; ++i) {
        const FrameRecord& r = sim.frames()[i];
        EXPECT_EQ(r.verdict, Verdict::Muted) << i;
        EXPECT_EQ(r.reason, "arrived while erasing") << i;
        EXPECT_TRUE(r.answer.empty() && r.lostAnswer.empty()) << i;
    }
    // Frame 6, after the erase: the muted frames did not use up refuseNext, and lateMs applies
    // again, so 3200 + 7.
    EXPECT_EQ(FeedAt(sim, 3200, block), (std::vector<Out>{{3207, {'N'}, false}})) << "the refusal is still due";
    EXPECT_EQ(FeedAt(sim, 3300, block), (std::vector<Out>{{3307, {'K'}, false}}));
    EXPECT_FALSE(Erased(sim.flash()));
    const auto summary = SummaryLines(sim.frames(), sim.config());
    EXPECT_NE(std::find(summary.begin(), summary.end(),
                        "enter-programming answered 3000 ms late, erasing meanwhile; lost while erasing: frames 3, 4, 5"),
              summary.end());
    // Three accepted: the wake-up, the enter-programming command and frame 7; three lost to the
    // erase.
    EXPECT_EQ(summary.front(), "7 frames: 3 accepted, 1 refused, 0 ignored, 3 muted");
    EXPECT_TRUE(std::none_of(summary.begin(), summary.end(), [](const std::string& l) { return l.starts_with("muted"); }))
        << "the updater sent them; no muting fault lost them";
}

// A module's erase may couple into the line: bytes the updater sees while it
// waits for the enter-programming answer. They follow each command the
// device takes, at their delays, and change nothing of the erase itself.
TEST(BootSim, TheEraseNoiseGoesOutWhileTheDeviceErases) {
    const Bytes K{'K'}, N{'N'};
    // Noise can look like answers: the burst holds a 'K' between other bytes.
    const Bytes burst{0x00, 'K', 0x7F};
    struct Case {
        const char* name;
        std::vector<EraseNoise> noise;
        bool mute204;
        std::vector<Out> out;  // for the 204 arriving at 100 ms, erasing 3000 ms
        const char* logged;
    };
    // Each EraseNoise is a delay from the 204's arrival at 100 ms and its bytes, so 30 gives 130
    // and 2900 gives 3000; the answer itself stays at 3100.
    const Case cases[] = {
        {"a K early in the erase", {{30, K}}, false, {{130, K, true}, {3100, K, false}}, " stray=4B+30ms"},
        {"an N late in it", {{2900, N}}, false, {{3000, N, true}, {3100, K, false}}, " stray=4E+2900ms"},
        {"a burst of junk holding a K, then an N", {{5, burst}, {1500, N}}, false,
         {{105, burst, true}, {1600, N, true}, {3100, K, false}}, " stray=004B7F+5ms stray=4E+1500ms"},
        {"the 204 never reached the device: no erase, no noise", {{30, K}}, true, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig cfg = Pic18(67, 4);
        cfg.faults.late204Ms = 3000;
        cfg.faults.eraseNoise = c.noise;
        if (c.mute204) cfg.faults.mute = {2};
        BootSim sim(cfg);
        FeedAt(sim, 0, Bytes{WakeCode194});
        std::vector<Out> out = FeedAt(sim, 100, Bytes{EnterProgrammingCode});
        std::stable_sort(out.begin(), out.end(), [](const Out& a, const Out& b) { return a.dueMs < b.dueMs; });
        EXPECT_EQ(out, c.out);
        const std::string line = FormatFrameRecord(sim.frames().back());
        const auto summary = SummaryLines(sim.frames(), sim.config());
        const bool unsentNoted = std::find(summary.begin(), summary.end(),
                                           "noise of the erase not sent: the device took no enter-programming command") !=
                                 summary.end();
        // The summary says noise went unsent only when the 204 was muted.
        EXPECT_EQ(unsentNoted, c.mute204);
        if (c.logged == nullptr) {
            EXPECT_EQ(line.find("stray="), std::string::npos) << line;
            continue;
        }
        EXPECT_NE(line.find(c.logged), std::string::npos) << line;
        // The erase still loses what comes meanwhile; its end is unchanged.
        EXPECT_TRUE(FeedAt(sim, 200, BlockFrame(0x40, 64, Pattern(64, 1))).empty());
        // A block at 200 ms arrives during the erase and is lost, noise or not.
        EXPECT_EQ(sim.frames().back().reason, "arrived while erasing");
        // After the erase, with no lateMs, the block's answer is due the moment it arrives.
        EXPECT_EQ(FeedAt(sim, 3200, BlockFrame(0x40, 64, Pattern(64, 1))), (std::vector<Out>{{3200, K, false}}));
        EXPECT_FALSE(Erased(sim.flash()));
        // Each erase makes its noise, and only an erase does.
        EXPECT_EQ(FeedAt(sim, 4000, Bytes{EnterProgrammingCode}).size(), c.noise.size() + 1);
    }
}

// A module slow to wake answers every try of the updater's search, each its
// wake-up's answer late: the first try's answer lands in the retry's wait and
// the retry's own, trailing 'K' included, comes once the updater has moved on
// to the enter-programming command. Every other frame is answered as before.
TEST(BootSim, AModuleSlowToWakeAnswersEveryTryLate) {
    // The identity a device on time sends, trailing 'K' included, taken from a sim without faults.
    Bytes identity = BootSim(Pic18()).feed(Bytes{WakeCode194});
    ASSERT_EQ(identity.back(), 'K');
    const Bytes K{'K'};
    const long tryMs = WakeReply.count();  // a search's tries follow each other this far apart at least
    for (const int lateMs : {105, 150, 190}) {
        SCOPED_TRACE(lateMs);
        SimConfig cfg = Pic18();
        cfg.faults.wakeLateMs = lateMs;
        cfg.faults.lateMs = 3;  // with the jitter, 4 ms for every other answer
        cfg.faults.jitter = AnswerJitter{1, 1, 5};
        BootSim sim(cfg);
        // The wake-up at 0 ms is answered at lateMs with the whole identity.
        EXPECT_EQ(FeedAt(sim, 0, Bytes{WakeCode194}), (std::vector<Out>{{lateMs, identity, false}}));
        EXPECT_GT(lateMs, tryMs) << "the first try's wait ends unanswered";
        EXPECT_LT(lateMs, 2 * tryMs) << "its answer lands in the retry's wait";
        // The retry, sent tryMs later, is answered lateMs after itself.
        EXPECT_EQ(FeedAt(sim, tryMs, Bytes{WakeCode194}), (std::vector<Out>{{tryMs + lateMs, identity, false}}));
        // The updater took the first answer and sends the 204 at once: its
        // 'K' comes after the retry's answer, whose trailing 'K' comes first.
        const long at204 = lateMs + 5;
        EXPECT_LT(at204, tryMs + lateMs);
        // The 204's 'K' is due at the retry answer's time, not 4 ms after the 204: answers keep
        // frame order, so it queues behind the retry's identity.
        EXPECT_EQ(FeedAt(sim, at204, Bytes{EnterProgrammingCode}), (std::vector<Out>{{tryMs + lateMs, K, false}}));
        // lateMs 3 plus this jitter setting answers the block at 1000 ms at 1004.
        EXPECT_EQ(FeedAt(sim, 1000, BlockFrame(0x40, 64, Pattern(64, 1))), (std::vector<Out>{{1004, K, false}}));
        // frames()[1] is the retry; a wake-up's delay is wakeLateMs alone, with no lateMs or
        // jitter added.
        EXPECT_EQ(sim.frames()[1].answerDelayMs, lateMs);
        const auto summary = SummaryLines(sim.frames(), sim.config());
        EXPECT_NE(std::find(summary.begin(), summary.end(),
                            "wake-ups answered " + std::to_string(lateMs) + " ms late: frames 1, 2"),
                  summary.end());
    }
}

// Answers late by a random amount still go out in the order of their frames,
// and a seed gives every frame the same delay on every build.
TEST(BootSim, JitteredAnswersKeepTheirOrderAndReplayWithTheirSeed) {
    // Runs 40 frames, a wake-up then the same block over and over, spacingMs apart, and returns
    // each frame's answer delay.
    auto run = [](std::uint64_t seed, bool loseSome, long spacingMs = 30) {
        SimConfig cfg = Pic18();
        cfg.faults.lateMs = 10;
        cfg.faults.jitter = AnswerJitter{20, 500, seed};
        if (loseSome) cfg.faults.loseAnswer = {3, 5};
        BootSim sim(cfg);
        std::vector<long> delays;
        long lastDue = 0;
        int waited = 0;
        for (int i = 0; i < 40; ++i) {
            const long at = i * spacingMs;
            const Bytes frame = i == 0 ? Bytes{WakeCode194} : BlockFrame(0x40, 64, Pattern(64, 1));
            for (const Out& o : FeedAt(sim, at, frame)) {
                EXPECT_GE(o.dueMs, lastDue) << "frame " << i + 1 << " overtook an earlier answer";
                // With lateMs 10 and this jitter, no answer may come sooner than 30 ms after its
                // frame.
                EXPECT_GE(o.dueMs, at + 30) << "frame " << i + 1;
                // An answer due exactly at the previous one's time was held back to keep the
                // order.
                waited += o.dueMs == lastDue;
                lastDue = o.dueMs;
            }
            // The delay is logged even for frames whose answer is lost.
            delays.push_back(sim.frames().back().answerDelayMs);
        }
        // At 30 ms spacing some answer must have waited for an earlier one.
        if (spacingMs < 500) {
            EXPECT_GT(waited, 0) << "no answer waited for the one before it";
        }
        return delays;
    };
    const std::vector<long> first = run(7, false);
    EXPECT_EQ(run(7, false), first);
    // Losing answers 3 and 5 leaves every frame's drawn delay unchanged, so a delay is drawn for
    // each frame whatever becomes of its answer.
    EXPECT_EQ(run(7, true), first) << "a lost answer takes its delay with it, the others keep theirs";
    EXPECT_NE(run(8, false), first);
    // The delays are the generator's, not a library's: pinned, they hold on
    // every build. Frames a second apart wait for nobody.
    const std::vector<long> apart = run(7, false, 1000);
    EXPECT_EQ(std::vector<long>(apart.begin(), apart.begin() + 5), (std::vector<long>{479, 104, 419, 151, 329}));
}

// A stray enter-programming or wake-up byte in what the line left of a broken
// frame is answered like the real thing; its answer is one the updater never
// asked for, so the log marks it.
TEST(BootSim, AnswersToWhatTheLineLeftOfABrokenFrameAreMarked) {
    // Short names for the damage marks: F and L mark damage, O none.
    constexpr auto F = ByteDamage::Flipped, L = ByteDamage::AfterLoss, O = ByteDamage::None;
    struct Case {
        const char* name;
        Bytes before;                  // ahead of the command byte, with their damage
        std::vector<ByteDamage> beforeDamage;
        bool pause;                    // the line goes quiet between
        std::uint8_t command;
        ByteDamage commandDamage;
        bool marked;
    };
    // An answer is marked when damage lies in the same unbroken stretch of line as the command
    // byte, even in the frame before it; a quiet line in between, or no damage at all, leaves it
    // unmarked.
    const Case cases[] = {
        {"204 after a flipped byte", {0x55}, {F}, false, EnterProgrammingCode, O, true},
        {"wake-up after a lost byte", {0x55}, {L}, false, WakeCode197, O, true},
        {"204 itself flipped", {}, {}, false, EnterProgrammingCode, F, true},
        {"damage in the frame before", BlockFrame(0x40, 64, {0x11}), {O, O, O, F, O, O}, false, EnterProgrammingCode, O,
         true},
        {"damage before the line went quiet", {0x55}, {F}, true, EnterProgrammingCode, O, false},
        {"an undamaged line", {0x55}, {O}, false, EnterProgrammingCode, O, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootSim sim = Awake(Pic18());
        // The bytes ahead go in with their marks; in the block case index 3, the length byte, is
        // marked.
        sim.feed(c.before, c.beforeDamage);
        if (c.pause) sim.lineIdle();
        const std::vector<ByteDamage> mark{c.commandDamage};
        // The command is answered whatever its damage.
        EXPECT_EQ(sim.feed(Bytes{c.command}, mark).empty(), false) << "answered all the same";
        const FrameRecord& r = sim.frames().back();
        EXPECT_EQ(r.bytes, Bytes{c.command});
        EXPECT_EQ(r.lineDamaged, c.marked);
        EXPECT_EQ(FormatFrameRecord(r).find(" DAMAGED-BY-LINE-UNSEEN") != std::string::npos, c.marked);
        const auto summary = SummaryLines(sim.frames(), sim.config());
        const bool listed = std::any_of(summary.begin(), summary.end(), [&](const std::string& l) {
            return l.starts_with("answered wake-up or enter-programming bytes") &&
                   l.ends_with("frames " + std::to_string(r.number));
        });
        EXPECT_EQ(listed, c.marked);
        EXPECT_TRUE(std::none_of(summary.begin(), summary.end(), [&](const std::string& l) {
            return l.starts_with(UnseenDamageText) && l.ends_with(" " + std::to_string(r.number));
        })) << "no checksum let it through";
    }
}

// The check after an update judges each row that differs by the write the
// device last took there: only damage the frame's checksum could not show
// explains it; anything else is the updater's doing.
TEST(ImageCheck, ADifferenceIsExplainedOnlyByTheLastWriteBeingUnseenLineDamage) {
    // Rows 0x00 to 0xC0 of a PIC18 part; row 0x80 is the one under test.
    const Bytes program = Pattern(0x100, 3);
    // The row at byte offset at; on PIC18 one unit is one byte, so offset and address coincide.
    const auto rowOf = [&](std::uint32_t at) { return Bytes(program.begin() + at, program.begin() + at + 64); };
    // Right sends row 0x80 as the program has it; Wrong sends another pattern undamaged;
    // WrongUnseen alters two bytes so the sum holds; RightRefusedDamaged alters only byte 10, so
    // its checksum catches it.
    enum Write { Right, Wrong, WrongUnseen, RightRefusedDamaged };
    struct Case {
        const char* name;
        std::vector<Write> writes;  // to row 0x80, in order
        bool differs;
        std::optional<int> lastWrite;
        bool explained;
    };
    // Frames: 1 wake-up, 2 to 4 rows 0x00, 0x40, 0xC0, then the writes to row 0x80.
    const Case cases[] = {
        {"never written", {}, true, std::nullopt, false},
        {"written wrong, undamaged", {Wrong}, true, 5, false},
        {"written wrong by unseen damage", {WrongUnseen}, true, 5, true},
        {"unseen damage, then written wrong undamaged", {WrongUnseen, Wrong}, true, 6, false},
        {"undamaged wrong, then unseen damage", {Wrong, WrongUnseen}, true, 6, true},
        {"unseen damage, then written right", {WrongUnseen, Right}, false, std::nullopt, false},
        {"a damaged frame refused changes nothing", {Right, RightRefusedDamaged}, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig cfg = Pic18();
        // Plain storage lets the program be compared with flash byte for byte.
        cfg.plain = true;
        BootSim sim = Awake(cfg);
        for (std::uint32_t at : {0x00u, 0x40u, 0xC0u}) ASSERT_EQ(sim.feed(BlockFrame(at, 64, rowOf(at))), Bytes{'K'});
        for (const Write w : c.writes) {
            Bytes frame = BlockFrame(0x80, 64, rowOf(0x80));
            std::vector<ByteDamage> marks(frame.size(), ByteDamage::None);
            if (w == Wrong) frame = BlockFrame(0x80, 64, Pattern(64, 9));
            // Byte 10 rises by one in both damaged kinds; only WrongUnseen balances it at byte 20.
            if (w == WrongUnseen || w == RightRefusedDamaged) {
                // Up by one and down by one: the sum holds. One flip alone does not.
                ++frame[10];
                if (w == WrongUnseen) --frame[20];
                marks[10] = marks[20] = ByteDamage::Flipped;
            }
            sim.feed(frame, marks);
        }
        // No EEPROM bytes are expected here.
        const ImageCheck check = CheckImage(sim, program, {});
        const std::vector<std::string> lines = CheckLines(check, "image.hex");
        ASSERT_FALSE(lines.empty());
        // Row 0x80 is the only row that can differ, so a difference there is the whole result.
        EXPECT_EQ(check.holds(), !c.differs);
        if (!c.differs) {
            EXPECT_TRUE(lines.back().starts_with("check passed")) << lines.back();
            continue;
        }
        ASSERT_EQ(check.differences.size(), 1u);
        const MemoryDifference& d = check.differences.front();
        EXPECT_EQ(d.where, 0x80u);
        EXPECT_EQ(d.lastWrite, c.lastWrite);
        EXPECT_EQ(d.explained, c.explained);
        EXPECT_EQ(check.allExplained(), c.explained);
        EXPECT_TRUE(lines.front().starts_with("check: row 0x80 differs")) << lines.front();
        EXPECT_TRUE(lines.front().ends_with(c.explained ? ": explained" : ": NOT explained")) << lines.front();
        const std::string& verdict = lines.back();
        EXPECT_EQ(verdict.starts_with(ExplainedCheckText), c.explained) << verdict;
        EXPECT_EQ(verdict.find(UnseenDamageText) != std::string::npos, c.explained) << verdict;
        EXPECT_EQ(verdict.starts_with("check FAILED"), !c.explained) << verdict;
    }
}

// One explained difference does not excuse another, in flash or EEPROM; a
// stretch never written is named in one line.
TEST(ImageCheck, EveryDifferenceMustBeExplainedForTheWholeToBe) {
    SimConfig cfg = Pic18();
    cfg.plain = true;
    // An 8-byte EEPROM with only three bytes expected; the five never written do not show as
    // differences.
    cfg.eepromSize = 8;
    const Bytes program = Pattern(0x200, 3);
    const Bytes eeprom{1, 2, 3};
    auto run = [&](bool eepromUnseen, bool rowsLeftOut) {
        BootSim sim = Awake(cfg);
        for (std::uint32_t at = 0; at < program.size(); at += 64) {
            // Rows 0x100, 0x140 and 0x180 are left out: three consecutive rows never written.
            if (rowsLeftOut && at >= 0x100 && at < 0x1C0) continue;
            Bytes frame = BlockFrame(at, 64, Bytes(program.begin() + at, program.begin() + at + 64));
            std::vector<ByteDamage> marks(frame.size(), ByteDamage::None);
            // Row 0x40 takes damage its sum cannot show.
            if (at == 0x40) {
                ++frame[10];
                --frame[20];
                marks[10] = marks[20] = ByteDamage::Flipped;
            }
            sim.feed(frame, marks);
        }
        for (std::uint8_t i = 0; i < eeprom.size(); ++i) {
            Bytes frame = EepromFrame(i, eeprom[i]);
            std::vector<ByteDamage> marks(frame.size(), ByteDamage::None);
            if (i == 1) {
                // Value byte 2 up by one, checksum byte 5 down by one: the sum holds and the frame
                // is taken with the wrong value.
                ++frame[2];
                --frame[5];
                // Unmarked, the same change reads as the updater's own wrong write.
                marks[2] = marks[5] = eepromUnseen ? ByteDamage::Flipped : ByteDamage::None;
            }
            sim.feed(frame, marks);
        }
        return CheckImage(sim, program, eeprom);
    };
    const ImageCheck both = run(true, false);
    ASSERT_EQ(both.differences.size(), 2u);
    // Here the EEPROM difference is listed before the flash row.
    EXPECT_TRUE(both.differences[0].eeprom);
    EXPECT_EQ(both.differences[0].where, 1u);
    EXPECT_EQ(both.differences[1].where, 0x40u);
    EXPECT_TRUE(both.allExplained());
    EXPECT_TRUE(CheckLines(both, "x.hex").back().starts_with(ExplainedCheckText));

    EXPECT_FALSE(run(false, false).allExplained()) << "an EEPROM byte written wrong without line damage";
    const ImageCheck leftOut = run(true, true);
    EXPECT_FALSE(leftOut.allExplained());
    const std::vector<std::string> lines = CheckLines(leftOut, "x.hex");
    // The three unwritten rows are reported as one stretch, 0x100 to 0x180.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "check: rows 0x100 to 0x180 (3 rows) differ, never written: NOT explained"),
              1)
        << testing::PrintToString(lines);
    // Four flash rows, the three never written and row 0x40, and the EEPROM byte at index 1.
    EXPECT_TRUE(lines.back().starts_with("check FAILED: memory differs from x.hex in 4 flash row(s) and 1 EEPROM byte(s)"))
        << lines.back();
}

// The jump each simulated boot loader needs at the start of flash: the GOTO
// to its entry, written out here by hand, and the same as the updater writes
// from its own chip table, so that the two tables check each other.
TEST(ImageCheck, EachBootLoaderNeedsTheJumpToItsOwnEntry) {
    struct Case {
        std::uint8_t chip, version;
        Bytes jump;
    };
    // Expected jumps per chip and version: four bytes on the PIC18 parts, eight on the dsPIC
    // parts.
    const Case cases[] = {
        {66, 10, {0x40, 0xEF, 0x3F, 0xF0}}, {67, 4, {0x80, 0xEF, 0x3F, 0xF0}},
        {68, 5, {0x40, 0xEF, 0x1F, 0xF0}},  {69, 4, {0x80, 0xEF, 0x1F, 0xF0}},
        {70, 10, {0x80, 0xEF, 0x0F, 0xF0}}, {70, 4, {0x80, 0xEF, 0x0F, 0xF0}},  // entry 0x1F00 in both
        {71, 10, {0x40, 0xEF, 0x3F, 0xF0}}, {72, 10, {0x40, 0xEF, 0x7F, 0xF0}},
        {199, 10, {0x00, 0xEF, 0x1E, 0xF0}}, {199, 4, {0x00, 0xEF, 0x1E, 0xF0}},
        {252, 10, {0x00, 0xA8, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {254, 4, {0x00, 0xA8, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {253, 10, {0x00, 0x54, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}},
    };
    // The sim's jump, built from its geometry, must equal each hand-written row.
    for (const Case& c : cases)
        EXPECT_EQ(BootJumpBytes(GeometryOfChip(c.chip, c.version)), c.jump)
            << "chip " << int{c.chip} << ", version " << int{c.version};
    // Then every chip in the updater's table, at versions 4 and 10, against the sim's jump.
    for (const Chip& chip : Chips) {
        for (const std::uint8_t version : {std::uint8_t{4}, std::uint8_t{10}}) {
            const BootJump& j = JumpFor(chip, version);
            if (j.count == 0) continue;  // the updater refuses such a boot loader
            const Bytes updaters(j.bytes.begin(), j.bytes.begin() + j.count);
            EXPECT_EQ(BootJumpBytes(GeometryOfChip(chip.code, version)), updaters)
                << "chip " << int{chip.code} << ", version " << int{version};
        }
    }
}

// A module an update left behind, written frame by frame as the updater
// sends it (scrambled by row address), with what the updater might get wrong.
struct Left {
    bool jump = true;          // the boot jump over the image's own first bytes
    bool finalBlock = true;
    bool tailZeroed = true;    // the K80s' tail bytes past the fourth sent as 0
    bool finalScrambled = true;
    bool finalDamagedUnseen = false;
};

// Writes every program row with the boot jump over its first bytes, each row scrambled by Key plus
// its address, then the final block; each Left flag leaves out or alters one of these steps.
BootSim UpdatedModule(const SimConfig& cfg, const Bytes& program, const Bytes& tail, const Left& left) {
    BootSim sim = Awake(cfg);
    const ChipGeometry g = sim.geometry();
    const std::uint32_t rowUnits = g.rowBytes / g.addressUnit;
    Bytes image = program;
    // The boot jump replaces the image's first bytes; without it flash starts with the program's
    // own bytes.
    if (left.jump) {
        const Bytes jump = BootJumpBytes(g);
        std::copy(jump.begin(), jump.end(), image.begin());
    }
    // The program's size must be a whole number of rows here, since each row is taken whole.
    for (std::size_t at = 0; at < image.size(); at += g.rowBytes) {
        const auto address = static_cast<std::uint32_t>(at / g.addressUnit);
        const Bytes row(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + g.rowBytes));
        EXPECT_EQ(sim.feed(BlockFrame(address, g.rowBytes, Scrambled(row, static_cast<std::uint8_t>(Key + address)))),
                  Bytes{'K'});
    }
    // Without a final block the module holds only the image rows.
    if (!left.finalBlock) return sim;
    // The updater sends the K80s' tail as 0 from its fifth byte on.
    const bool k80 = cfg.chip == 71 || cfg.chip == 72;
    // The fill is the erased byte, with the tail right-aligned at the end of the row.
    Bytes row(g.rowBytes, ErasedByte);
    for (std::size_t k = 0; k < tail.size(); ++k)
        row[g.rowBytes - tail.size() + k] = left.tailZeroed && k80 && k >= 4 ? 0 : tail[k];
    // Scrambled with Key plus the final block's address; for a dsPIC at 0xA780 that is 0x5A + 0x80
    // = 0xDA.
    if (left.finalScrambled) row = Scrambled(row, static_cast<std::uint8_t>(Key + g.finalBlock));
    Bytes frame = BlockFrame(g.finalBlock, g.rowBytes, row);
    std::vector<ByteDamage> marks(frame.size(), ByteDamage::None);
    if (left.finalDamagedUnseen) {
        // size - 3 is the tail's second-to-last byte, the last frame byte being the checksum;
        // frame[10] lies in the fill. Traced on the dsPIC: tail byte 0x81 scrambles to 0x5B, +1
        // makes 0x5C, which unscrambles to 0x86, as the expected line shows.
        ++frame[frame.size() - 3];  // in the tail; the sum holds
        --frame[10];
        marks[frame.size() - 3] = marks[10] = ByteDamage::Flipped;
    }
    EXPECT_EQ(sim.feed(frame, marks), Bytes{'K'});
    // The final block must sit on a row boundary.
    EXPECT_EQ(g.finalBlock % rowUnits, 0u);
    return sim;
}

// Besides the image's rows, an update must leave the jump into the boot
// loader at the start of flash and the final block (fill, then the tail) just
// below it; each fault is named with what it costs the module.
TEST(ImageCheck, AnUpdateMustLeaveTheBootJumpAndTheFinalBlock) {
    // An 8-byte tail; for the K80 the update writes its last four bytes as 0.
    const Bytes tail{0x90, 0xEF, 0x00, 0xF0, 0x12, 0x0E, 0x81, 0x6E};
    struct Case {
        const char* name;
        SimConfig config;
        Left left;
        bool holds;
        std::string line;     // the check's first line
        std::string verdict;  // the start of the last line
    };
    const std::string NoRestart = "the module would not restart into its boot loader";
    const std::string NoStart = "the boot loader would not start the application";
    // K80: four 64-byte rows (frames 2 to 5), the final block as frame 6, and 0x100 - 4 = 252
    // bytes past the jump; dsPIC: three 256-byte rows, the final block as frame 5, and 0x300 - 8 =
    // 760. Unscrambled, all 256 dsPIC bytes differ, each XORed with 0xDA: 0x90 shows as 0x4A.
    const Case cases[] = {
        {"K80 module as an update leaves it", Pic18(72), {}, true,
         "check passed: flash holds m.hex, all 252 bytes past the boot jump, the jump into the boot loader at 0xFE80, "
         "the final block at 0xFE40 with the 8-byte tail",
         "check passed"},
        {"dsPIC module as an update leaves it", Dspic(), {}, true,
         "check passed: flash holds m.hex, all 760 bytes past the boot jump, the jump into the boot loader at 0xA800, "
         "the final block at 0xA780 with the 8-byte tail",
         "check passed"},
        {"the image's own reset jump left in place", Pic18(72), {.jump = false}, false,
         "check: boot jump at 0x0 is 03 0A 11 18, the boot loader needs 40 EF 7F F0: " + NoRestart +
             "; last written by frame 2, undamaged: NOT explained",
         "check FAILED: memory differs from m.hex in 1 flash row(s) and 0 EEPROM byte(s); the boot jump is wrong: " +
             NoRestart},
        {"dsPIC image's own reset jump left in place", Dspic(), {.jump = false}, false,
         "check: boot jump at 0x0 is 03 0A 11 18 1F 26 2D 34, the boot loader needs 00 A8 04 00 00 00 00 00: " +
             NoRestart + "; last written by frame 2, undamaged: NOT explained",
         "check FAILED: memory differs from m.hex in 1 flash row(s) and 0 EEPROM byte(s); the boot jump is wrong"},
        {"K80 tail sent whole", Pic18(72), {.tailZeroed = false}, false,
         "check: final block at 0xFE40 differs in 4 byte(s): it ends with 90 EF 00 F0 12 0E 81 6E, the update "
         "writes 90 EF 00 F0 00 00 00 00 there: " + NoStart + "; last written by frame 6, undamaged: NOT explained",
         "check FAILED: memory differs from m.hex in 1 flash row(s) and 0 EEPROM byte(s); the final block's tail is "
         "wrong: " + NoStart},
        {"no final block", Pic18(72), {.finalBlock = false}, false,
         "check: final block at 0xFE40 differs in 8 byte(s): it ends with FF FF FF FF FF FF FF FF, the update writes "
         "90 EF 00 F0 00 00 00 00 there: " + NoStart + "; never written: NOT explained",
         "check FAILED: memory differs from m.hex in 1 flash row(s) and 0 EEPROM byte(s); the final block's tail is "
         "wrong"},
        {"dsPIC final block sent unscrambled", Dspic(), {.finalScrambled = false}, false,
         "check: final block at 0xA780 differs in 256 byte(s): it ends with 4A 35 DA 2A C8 D4 5B B4, the update "
         "writes 90 EF 00 F0 12 0E 81 6E there: " + NoStart + "; last written by frame 5, undamaged: NOT explained",
         "check FAILED: memory differs from m.hex in 1 flash row(s) and 0 EEPROM byte(s); the final block's tail is "
         "wrong"},
        {"final block damaged by the line where its sum could not show", Dspic(), {.finalDamagedUnseen = true}, false,
         "check: final block at 0xA780 differs in 2 byte(s): it ends with 90 EF 00 F0 12 0E 86 6E, the update writes "
         "90 EF 00 F0 12 0E 81 6E there: " + NoStart + "; last written by frame 5, damaged by the line: explained",
         std::string(ExplainedCheckText) + ": memory differs from m.hex in 1 flash row(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChipGeometry g = GeometryOfChip(c.config.chip, c.config.version);
        // Four PIC18 rows or three dsPIC rows.
        const Bytes program = Pattern(g.rowBytes == 64 ? 0x100 : 0x300, 3);
        const BootSim sim = UpdatedModule(c.config, program, tail, c.left);
        // CheckUpdate adds the boot jump and the final block's tail to the comparison of the
        // image.
        const ImageCheck check = CheckUpdate(sim, program, {}, tail);
        const std::vector<std::string> lines = CheckLines(check, "m.hex");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(check.holds(), c.holds) << testing::PrintToString(lines);
        EXPECT_EQ(lines.front(), c.line);
        EXPECT_TRUE(lines.back().starts_with(c.verdict)) << lines.back();
        // A failing check gives exactly two lines, the difference and the verdict.
        if (!c.holds) {
            EXPECT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
        }
    }
}

// The image must lie below the final block: an update writes nothing of it
// there, and on PIC18 parts cuts it without a word.
TEST(ImageCheck, AnImageReachingTheFinalBlockCannotBeHeld) {
    const Bytes tail{0x90, 0xEF, 0x00, 0xF0};
    const SimConfig cfg = Pic18(72);
    const ChipGeometry g = GeometryOfChip(72, 10);
    // finalBlock + 2 bytes, so the program's last two bytes fall in the final row; for chip 72
    // that row starts at 0xFE40.
    Bytes program(std::size_t{g.finalBlock} + 2, ErasedByte);  // ends with erased bytes in the final row: fine
    program[0x40] = 1;
    // Only the part below the final block is written to the module.
    const BootSim sim = UpdatedModule(cfg, Bytes(program.begin(), program.begin() + g.finalBlock), tail, {});
    // Data past the final block that is all erased still holds.
    const ImageCheck erasedPast = CheckUpdate(sim, program, {}, tail);
    EXPECT_TRUE(erasedPast.holds()) << testing::PrintToString(CheckLines(erasedPast, "m.hex"));
    // The last byte, at 0xFE41, now holds data, so the check fails naming that offset.
    program.back() = 0x12;
    const ImageCheck check = CheckUpdate(sim, program, {}, tail);
    EXPECT_FALSE(check.holds());
    EXPECT_EQ(CheckLines(check, "m.hex"),
              std::vector<std::string>{"check FAILED: m.hex holds data from byte 0xFE41 on, at or above the final block "
                                       "(0xFE40): an update writes only below it"});
}

// --- the runner on a real pseudo-terminal -------------------------------------

class DeviceEnd {
public:
    // Opens the terminal's device end read-write, not as the controlling terminal, and
    // non-blocking so a read returns at once.
    explicit DeviceEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~DeviceEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // A short write fails the test.
    void write(const Bytes& b) const { ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // Reads until `want` bytes came, the line hung up, or `timeout` passed.
    Bytes read(std::size_t want, std::chrono::milliseconds timeout, bool* hungUp = nullptr) const {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + timeout;
        // Polls 20 ms at a time, then reads whatever came; a read with nothing waiting returns -1
        // and is passed over.
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 20);
            std::uint8_t buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
            // EIO from the read or POLLHUP from the poll means the other side closed the line.
            if ((n < 0 && errno == EIO) || (p.revents & POLLHUP)) {
                if (hungUp) *hungUp = true;
                break;
            }
        }
        return got;
    }

private:
    // -1 when open failed; closed once by the destructor.
    int fd_;
};

TEST(SimRunner, AnswersOverAPseudoTerminalAndWritesItsReport) {
    test::TempConfigDir config;
    SimConfig cfg = Dspic();
    // Version 6 answers the wake-up with six bytes and no record.
    cfg.version = 6;
    SimRunner runner(cfg);
    // Maps port index 6 to the runner's pseudo-terminal, which DevicePathOfPort must then resolve
    // to the same device.
    ASSERT_EQ(runner.mapPort(6), "");
    const auto mapped = posix::DevicePathOfPort(6);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(std::filesystem::canonical(*mapped), std::filesystem::path(runner.devicePath()));
    runner.start();

    DeviceEnd line(runner.devicePath());
    ASSERT_TRUE(line.ok());
    line.write({WakeCode194});
    EXPECT_EQ(line.read(6, 5000ms), (Bytes{'V', 6, 252, 26, 0x84, 'K'}));

    // Half a frame, then quiet: the device forgets it and hears the next frame.
    const Bytes block = BlockFrame(0x80, 256, Scrambled(Pattern(256, 4), static_cast<std::uint8_t>(Key + 0x80)));
    // 100 bytes of a 262-byte frame: three address bytes, two length bytes, 256 data bytes and the
    // checksum.
    line.write(Bytes(block.begin(), block.begin() + 100));
    // Waiting past FrameGap lets the runner drop the fragment without answering.
    EXPECT_TRUE(line.read(1, FrameGap + 300ms).empty());
    line.write(block);
    EXPECT_EQ(line.read(1, 5000ms), Bytes{'K'});
    line.write(EepromFrame(7, 0x42));
    EXPECT_EQ(line.read(1, 5000ms), Bytes{'K'});
    runner.stop();

    const Bytes flash = runner.flash();
    // Address 0x80 in two-byte units lands at byte 0x100, unscrambled.
    EXPECT_EQ(Bytes(flash.begin() + 0x100, flash.begin() + 0x200), Pattern(256, 4));
    // Only the one wake-up was heard.
    EXPECT_EQ(runner.wakeBytesSeen(), 1);

    const auto report = config.path() / "report";
    runner.writeReport(report);
    std::ifstream flashFile(report / "flash.bin", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(flashFile), {}), flash);
    std::ifstream eepromFile(report / "eeprom.bin", std::ios::binary);
    const Bytes eeprom(std::istreambuf_iterator<char>(eepromFile), {});
    // The EEPROM file holds the whole default size, with index 7 set by frame 4.
    ASSERT_EQ(eeprom.size(), static_cast<std::size_t>(DefaultEepromSize));
    EXPECT_EQ(eeprom[7], 0x42);
    std::ifstream log(report / "frames.log");
    std::vector<std::string> lines;
    // Each log line is cut at ' answer=' so only kind, fields and verdict are compared.
    for (std::string l; std::getline(log, l);) lines.push_back(l.substr(0, l.find(" answer=")));
    EXPECT_EQ(lines, (std::vector<std::string>{"1 wake-up code=194 accepted", "2 incomplete bytes=100 ignored "
                                                                             "(the line went quiet in the middle of the frame)",
                                               "3 block addr=0x000080 len=256 accepted",
                                               "4 eeprom index=7 value=0x42 accepted"}));
    std::ifstream summary(report / "summary.txt");
    std::string first;
    std::getline(summary, first);
    EXPECT_EQ(first, "4 frames: 3 accepted, 0 refused, 1 ignored, 0 muted");
}

TEST(SimRunner, AnswersLateAtLineSpeedAndHangsUpWhenTold) {
    SimConfig cfg = Pic18(67, 5);
    cfg.faults.lateMs = 200;
    // The device hangs up once frame 2, the enter-programming command, is answered.
    cfg.faults.hangUpAfter = 2;
    // At 1200 baud each byte takes a noticeable time on the line.
    SimRunner runner(cfg, RunnerOptions{.baud = 1200});
    runner.start();
    DeviceEnd line(runner.devicePath());
    ASSERT_TRUE(line.ok());

    const auto sent = std::chrono::steady_clock::now();
    line.write({WakeCode194});
    // The first byte alone, so that first marks when the answer began to arrive.
    EXPECT_EQ(line.read(1, 10'000ms), Bytes{'V'});
    const auto first = std::chrono::steady_clock::now();
    EXPECT_EQ(line.read(5, 10'000ms).size(), 5u);
    // 200 ms late, plus 7 bytes of 11 bits at 1200 baud (64 ms); the answer
    // comes a byte at a time, its last five bytes 46 ms after the first.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 260ms);
    EXPECT_GE(std::chrono::steady_clock::now() - first, 40ms);

    line.write({EnterProgrammingCode});
    bool hungUp = false;
    // The 204 still gets its 'K' before the line closes.
    EXPECT_EQ(line.read(2, 10'000ms, &hungUp), Bytes{'K'});
    EXPECT_TRUE(hungUp);
    // The runner reports the hang-up it made.
    EXPECT_TRUE(runner.waitForHangUp(5000ms));
}

// Answers that wait do not stop the device hearing the next frame: each is
// late from its own frame, a stray goes out at its own time, all in order.
TEST(SimRunner, LateAnswersAndStraysWaitInAQueueWhileTheDeviceReads) {
    SimConfig cfg = Pic18(67, 5);
    cfg.faults.lateMs = 400;
    // An 'N' stray after frame 2, sent as soon as the frame arrives.
    cfg.faults.strays = {{2, 0, {'N'}}};
    SimRunner runner(cfg);
    runner.start();
    DeviceEnd line(runner.devicePath());
    ASSERT_TRUE(line.ok());
    line.write({WakeCode194});
    ASSERT_EQ(line.read(6, 10'000ms).size(), 6u);

    const auto sent = std::chrono::steady_clock::now();
    line.write(BlockFrame(0x40, 64, Pattern(64, 1)));
    // The stray comes well before frame 2's answer, which is due 400 ms after the frame.
    EXPECT_EQ(line.read(1, 10'000ms), Bytes{'N'}) << "the stray, at once";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 300ms);
    line.write(BlockFrame(0x80, 64, Pattern(64, 2)));
    EXPECT_EQ(line.read(2, 10'000ms), (Bytes{'K', 'K'}));
    const auto both = std::chrono::steady_clock::now() - sent;
    // Both answers are due 400 ms after their own frames, so they both arrive within 750 ms of the
    // first block.
    EXPECT_GE(both, 400ms);
    // One after the other they would take 800 ms.
    EXPECT_LT(both, 750ms);
    runner.stop();
    // Three frames: the wake-up and the two blocks; the stray is no frame.
    EXPECT_EQ(runner.frames().size(), 3u);
}

// A station's socket: a module stays on until it is programmed, however long
// a station probes it with wake-ups; once programmed it goes off although the
// probing goes on, the line is silent for the change, and a blank one comes.
TEST(SimRunner, TakesTheProgrammedModuleOffAndPutsABlankOneOn) {
    // Two modules in turn, with 500 ms between them when none is on.
    SimRunner runner(Pic18(), RunnerOptions{.modules = 2, .moduleChangeGap = 500ms});
    runner.start();
    DeviceEnd line(runner.devicePath());
    ASSERT_TRUE(line.ok());
    // One wake-up of a search or a station's probe: whether anything answered.
    const auto probe = [&] {
        // Each probe is one wake byte; any reply within 100 ms counts as an answer.
        line.write({WakeCode194});
        return !line.read(64, 100ms).empty();
    };
    ASSERT_TRUE(probe());
    const ChipGeometry g = runner.geometry();
    line.write(BlockFrame(0, g.rowBytes, Pattern(g.rowBytes, 3)));
    EXPECT_EQ(line.read(1, 5000ms), Bytes{'K'});
    // A block at row 0 alone does not take the module off; it answers all six probes.
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(probe()) << k;  // not programmed: it stays

    // With the final block and then an EEPROM byte written, the module goes off.
    line.write(BlockFrame(g.finalBlock, g.rowBytes, Pattern(g.rowBytes, 9)));
    EXPECT_EQ(line.read(1, 5000ms), Bytes{'K'});
    line.write(EepromFrame(0, 0x42));
    EXPECT_EQ(line.read(1, 5000ms), Bytes{'K'});
    std::string answers;  // '+' answered, '-' not
    // Probes until the module has gone off and the next has come on, at most 40 times.
    for (int k = 0; k < 40 && !answers.ends_with("-+"); ++k) answers += probe() ? '+' : '-';
    // Off 300 ms after its EEPROM, on again 500 ms later.
    EXPECT_TRUE(answers.starts_with("++")) << answers;
    EXPECT_NE(answers.find("--"), std::string::npos) << answers;
    EXPECT_TRUE(answers.ends_with("-+")) << answers;
    runner.stop();

    ASSERT_EQ(runner.modulesPutOn(), 2);
    const Bytes first = runner.module(0).flash();
    const auto finalRow = first.begin() + static_cast<long>(g.finalBlock);
    // The first module keeps its final block and its EEPROM byte.
    EXPECT_FALSE(Erased(Bytes(finalRow, finalRow + g.rowBytes)));
    EXPECT_EQ(runner.module(0).eeprom()[0], 0x42);
    EXPECT_TRUE(Erased(runner.module(1).flash()));
    EXPECT_TRUE(Erased(runner.module(1).eeprom()));
    // The runner's flash is that of the module now on, the blank second one.
    EXPECT_EQ(runner.flash(), runner.module(1).flash());
    // The second module has heard only the probe that found it.
    EXPECT_EQ(runner.summary(1).front(), "1 frames: 1 accepted, 0 refused, 0 ignored, 0 muted");
    // At least three probe bytes went out while no module was on.
    EXPECT_GE(runner.bytesWhileOff(), 3);
}

}  // namespace
}  // namespace torvane::bootsim
