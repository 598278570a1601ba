/*
 * Tests the image packer. `LoadProduct` reads a product directory of manifest, HEX, tail, EEPROM,
 * scramble and hardware-name files into a `Product`; the tests also cover its Intel HEX parser,
 * row-address scrambling, sorting HEX records into program memory, EEPROM or skipped regions, and
 * `GenerateSource`. `BrokenProduct` copies the product tree into its own temporary directory, so
 * each case can damage one file and expect a `PackError` naming file, line and message. Some tests
 * also run the built tool (`TORVANE_MKIMAGE`) through `std::system` and check its exit code, its
 * output file and what it writes to stderr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "images/ImageTable.h"
#include "images/ProductData.h"
#include "images/Scramble.h"
#include "tools/mkimage/ProductPacker.h"

using namespace torvane;
using namespace torvane::mkimage;
namespace fs = std::filesystem;

namespace {

// The product tree itself; tests only load it, and any case that changes a file works on a
// `BrokenProduct` copy instead.
const fs::path ProductDir = fs::path(TORVANE_SOURCE_DIR) / "product";

// Each cell of the loaded manifest must match the catalog built from the compiled-in tables, so
// the compiled data and the product sources have to be kept in step.
TEST(ProductPacker, CompiledImagesAreTheHexFilesScrambledByRowAddress) {
    const Product p = LoadProduct(ProductDir);
    // The product currently holds exactly two images; adding or removing one breaks this count.
    ASSERT_EQ(p.images.size(), 2u);
    ImageCatalog catalog;
    BuildImageTable(catalog);
    for (const auto& c : p.cells) {
        const auto& img = p.images[c.image];
        const auto& d = catalog.cell(c.cell.row, c.cell.slot);
        ASSERT_EQ(d.data.size(), img.data.size()) << img.name;
        const auto family = FamilyOfSlot(c.cell.slot);
        for (std::size_t i = 0; i < img.data.size(); ++i) {
            // The device undoes the mask by block address; so do we.
            const auto plain = static_cast<std::uint8_t>(
                d.data[i] ^ ScrambleByte(RowAddressLowByte(family, static_cast<std::int64_t>(i))));
            ASSERT_EQ(plain, img.data[i]) << img.name << " byte " << i;
        }
        // Tails are compared only by length here; their bytes are not checked.
        ASSERT_EQ(d.tail.size(), img.tail.size());
    }
    // Header codes come out through the mask at offset 0.
    EXPECT_EQ(ReadHeaderCodes(ChipFamily::Dspic, catalog.cell(0, 6).data).hardwareCode, 26);
    EXPECT_EQ(ReadHeaderCodes(ChipFamily::Dspic, catalog.cell(0, 6).data).preparationCode, 0x84);
}

// The type-04 record sets the upper address to 0, and the type-02 record sets segment 0x1000, that
// is base 0x1000 * 16 = 0x10000. The last data byte lands at 0x10000, so the buffer is 0x10001
// long and every gap reads 0xFF.
TEST(ProductPacker, IntelHexFillsGapsAndFollowsExtendedAddresses) {
    const std::string hex =
        ":020000040000FA\n"
        ":0400100001020304E2\n"
        ":020000021000EC\n"  // segment base 0x10000
        ":01000000AA55\n"
        ":00000001FF\n";
    const Bytes b = ParseIntelHex(hex, "t.hex");
    ASSERT_EQ(b.size(), 0x10001u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[0x10], 0x01);
    EXPECT_EQ(b[0x13], 0x04);
    EXPECT_EQ(b[0x10000], 0xAA);
}

// Line ends as different tools write them read alike; the same bytes twice
// are no conflict.
TEST(ProductPacker, HexLineEndsAndRepeatedRecordsReadAlike) {
    const Bytes expected{1, 2, 3, 4};
    for (const char* end : {"\n", "\r\n", "\r"}) {
        // The second record writes 02 03 at addresses 1 and 2, the same bytes the first record put
        // there, so it must not count as an overlap.
        const std::string text = std::string(":0400000001020304F2") + end + ":020001000203F8" + end + ":00000001FF" + end;
        EXPECT_EQ(ParseIntelHex(text, "t.hex"), expected) << (end[0] == '\r' ? (end[1] ? "CR LF" : "CR") : "LF");
    }
    try {
        ParseIntelHex(":0400000001020304F2\r:0400000001020304F3\r:00000001FF\r", "t.hex");
        ADD_FAILURE() << "no error";
    } catch (const PackError& e) {
        EXPECT_EQ(e.line, 2);  // CR alone counts lines too
    }
}

TEST(ProductPacker, ScrambleRoundTrips) {
    Bytes plain(700);
    // `i * 7` wraps modulo 256, giving varied plain bytes.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    for (auto family : {ChipFamily::Pic18, ChipFamily::Dspic}) {
        // `{key, enable}`: the second field switches scrambling, as the `{0xA7, 0}` case below
        // shows.
        const ScrambleConfig cfg{0xA7, 1};
        const Bytes stored = ScrambleImage(plain, family, cfg);
        EXPECT_NE(stored, plain);
        // Scrambling is an XOR mask, so applying it twice with the same settings gives back the
        // plain bytes.
        EXPECT_EQ(ScrambleImage(stored, family, cfg), plain);
        EXPECT_EQ(ScrambleImage(plain, family, {0xA7, 0}), plain);  // scrambling off
    }
    // dsPIC byte 300 lies in the row at address 128 (0x80): mask key + 0x80.
    const Bytes one = ScrambleImage(Bytes(301, 0), ChipFamily::Dspic, {0x10, 1});
    // The plain bytes are all zero, so each stored byte is the mask itself: 0x10 + 0x80 = 0x90 at
    // byte 300, and the bare key 0x10 at byte 255, which still lies in the row at address 0.
    EXPECT_EQ(one[300], 0x90);
    EXPECT_EQ(one[255], 0x10);
}

// A writable copy of the product with one defect applied.
class BrokenProduct : public ::testing::Test {
public:
    // Root of this test's private copy of the product; all relative paths passed to the helpers
    // resolve against it.
    fs::path dir;
    void SetUp() override {
        // Parameterized test names contain '/', such as `StopsWithFileAndLine/MalformedRecord`;
        // replacing it keeps the name a single path component.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '-';
        // The process id plus the test name keeps parallel test processes and different cases out
        // of each other's directories.
        dir = fs::temp_directory_path() / ("torvane-product-" + std::to_string(::getpid()) + "-" + name);
        // Clears leftovers from an earlier run first; `fs::copy` without overwrite options fails
        // on files that already exist.
        fs::remove_all(dir);
        fs::copy(ProductDir, dir, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Truncates or creates the file, replacing its whole contents.
    void Write(const fs::path& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
    void Append(const fs::path& rel, const std::string& text) { std::ofstream(dir / rel, std::ios::app) << text; }
    std::string Read(const fs::path& rel) {
        std::ifstream in(dir / rel);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Returns the `PackError` text, or a sentinel that none of the expected substrings match, so a
    // load that succeeds fails the check. Any other exception escapes to the test.
    std::string ErrorOf() {
        try {
            LoadProduct(dir);
        } catch (const PackError& e) {
            return e.what();
        }
        return "(no error)";
    }
};

const std::string Manifest = "images/manifest.txt";
// Four program bytes, too few to reach the header codes at bytes 14 and 15.
const std::string SmallHex = ":0400000001020304F2\n:00000001FF\n";

// What a PIC18 compiler writes: program memory, user ID words, configuration
// words in two records, and data EEPROM with a gap at 4 and 5.
const std::string CompilerHex =
    ":020000040000FA\n"
    ":10000000EF08F00012001200120012001200052189\n"
    ":10001000303132333435363738393A3B3C3D3E3F68\n"
    ":020000040020DA\n"
    ":080000000102030405060708D4\n"  // 0x200000
    ":020000040030CA\n"
    ":0800000000181E1E00818D0096\n"  // 0x300000
    ":060008000FC00FE00F40E5\n"
    ":0200000400F00A\n"
    ":040000001122334452\n"  // 0xF00000
    ":0200060055663D\n"
    ":00000001FF\n";
// The first 32 bytes of `CompilerHex`; bytes 14/15 are 0x05 0x21, which `HeaderBytesAreCode`
// reports and the compiler tests declare as hardware=5 preparation=0x21.
const std::string CompilerHexProgramOnly =
    ":10000000EF08F00012001200120012001200052189\n"
    ":10001000303132333435363738393A3B3C3D3E3F68\n"
    ":00000001FF\n";
// The EEPROM records of `CompilerHex` as an .eep file: 11 22 33 44 at 0 and 55 66 at 6, with FF
// filling the gap at 4 and 5.
const char* const CompilerHexEeprom = "11 22 33 44 FF FF 55 66\n";

// An Intel HEX file of data records (with an extended address record where
// the upper address changes) and the end record: line k is the k-th record
// when every address lies below 0x10000.
std::string Hex(const std::vector<std::pair<std::uint32_t, Bytes>>& records) {
    std::string out;
    std::uint32_t upper = 0;
    // The checksum is the two's complement of the byte sum, so all bytes of a record add up to 0
    // modulo 256. For example, the end record 00 00 00 01 gets FF.
    const auto line = [&out](Bytes rec) {
        std::uint8_t sum = 0;
        for (auto b : rec) sum = static_cast<std::uint8_t>(sum + b);
        rec.push_back(static_cast<std::uint8_t>(-sum));
        out += ':';
        for (auto b : rec) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02X", b);
            out += buf;
        }
        out += '\n';
    };
    for (const auto& [address, bytes] : records) {
        // `upper` starts at 0, so records below 0x10000 need no type-04 record. This is what keeps
        // line k equal to the k-th record.
        if (address >> 16 != upper) {
            upper = address >> 16;
            line({2, 0, 0, 4, static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
        }
        // Byte count, address high, address low, record type 0 (data).
        Bytes rec{static_cast<std::uint8_t>(bytes.size()), static_cast<std::uint8_t>(address >> 8),
                  static_cast<std::uint8_t>(address), 0};
        rec.insert(rec.end(), bytes.begin(), bytes.end());
        line(rec);
    }
    return out + ":00000001FF\n";
}

// A PIC18 program's first row: code everywhere, the header codes at 14/15.
Bytes Pic18Start(std::uint8_t hardware, std::uint8_t preparation) {
    // Sixteen bytes, so only bytes 14/15 vary with the caller's codes; the tests that need a
    // longer program add further records.
    Bytes b{0x40, 0xEF, 0x00, 0xF0, 0x12, 0x0E, 0x81, 0x6E, 0x20, 0xEF, 0x00, 0xF0, 0x00, 0x00, hardware, preparation};
    return b;
}

// A dsPIC program: instruction words of three bytes and a phantom 0.
Bytes DspicWords(std::size_t words) {
    Bytes b;
    // Four bytes per word with the fourth always 0, the pattern `DspicFileInAPic18Slot` expects
    // the loader to recognise.
    for (std::size_t i = 0; i < words; ++i) b.insert(b.end(), {0x12, static_cast<std::uint8_t>(i), 0x78, 0x00});
    return b;
}

// `name` names the test instance; `apply` damages the copy before `LoadProduct` runs; `where` and
// `message` are substrings that must both occur in the error text.
struct Defect {
    const char* name;
    std::function<void(BrokenProduct&)> apply;
    const char* where;    // file and line the message must name
    const char* message;
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const Defect& d, std::ostream* os) { *os << d.name; }

class BrokenProductCases : public BrokenProduct, public ::testing::WithParamInterface<Defect> {};

// Checks substrings, not the exact message, so paths from the temporary directory can vary.
TEST_P(BrokenProductCases, StopsWithFileAndLine) {
    GetParam().apply(*this);
    const std::string err = ErrorOf();
    EXPECT_NE(err.find(GetParam().where), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
}

// The name generator uses `Defect::name`, so each name must be unique and a valid test-name
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Defects, BrokenProductCases,
    ::testing::Values(
        Defect{"MalformedRecord", [](BrokenProduct& p) { p.Write("images/x.hex", ":04000000010203\n:00000001FF\n"); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "x.hex:1:", "malformed HEX record"},
        Defect{"NotHex", [](BrokenProduct& p) { p.Write("images/x.hex", ":020000040000FA\n:04000000010G0304F2\n:00000001FF\n"); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "x.hex:2:", "malformed HEX record"},
        Defect{"BadChecksum", [](BrokenProduct& p) { p.Write("images/x.hex", ":0400000001020304F3\n:00000001FF\n"); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "x.hex:1:", "bad record checksum"},
        Defect{"NoEndRecord", [](BrokenProduct& p) { p.Write("images/x.hex", ":0400000001020304F2\n"); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "x.hex:1:", "end-of-file"},
        Defect{"TooShortForHeader", [](BrokenProduct& p) { p.Write("images/x.hex", SmallHex); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "manifest.txt:18:", "too short to hold its header codes"},
        Defect{"TailLongerThanRow", [](BrokenProduct& p) { std::string s; for (int i = 0; i < 65; ++i) s += "AA "; p.Write("images/long.tail", s); p.Append(Manifest, "image x kbv7e-26k80.hex tail=long.tail hardware=12 preparation=4\ncell 0 0 x\n"); },
               "manifest.txt:18:", "longer than a row"},
        Defect{"TooMuchEeprom", [](BrokenProduct& p) { std::string s; for (int i = 0; i < 257; ++i) s += "01\n"; p.Write("images/big.eep", s); p.Append(Manifest, "image x kbv7e-26k80.hex tail=kbv7e-26k80.tail eeprom=big.eep hardware=12 preparation=4\ncell 0 0 x\n"); },
               "big.eep:257:", "more than 256 EEPROM bytes"},
        Defect{"CellOutsideTable", [](BrokenProduct& p) { p.Append(Manifest, "cell 3 6 kbv7e-33fj64\n"); },
               "manifest.txt:18:", "outside the table"},
        Defect{"SlotOutsideTable", [](BrokenProduct& p) { p.Append(Manifest, "cell 0 47 kbv7e-33fj64\n"); },
               "manifest.txt:18:", "outside the image table"},
        Defect{"SharedCellNamed", [](BrokenProduct& p) { p.Append(Manifest, "cell 32 6 kbv7e-33fj64\n"); },
               "manifest.txt:18:", "shares the image of cell 16 6"},
        Defect{"BadScrambleKey", [](BrokenProduct& p) { p.Write("scramble.conf", "key = 300\nenable = 1\n"); },
               "scramble.conf:1:", "byte"},
        Defect{"DataInNoRegionOfItsFamily", [](BrokenProduct& p) { p.Write("images/x.hex", ":020000040031C9\n:0400000001020304F2\n:00000001FF\n"); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "x.hex:2:", "data at 0x310000 lies outside program memory"},
        Defect{"ConflictingOverlap", [](BrokenProduct& p) { p.Write("images/x.hex", ":0400000001020304F2\n:0200010009FFF5\n:00000001FF\n"); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "x.hex:2:", "data at 0x1 overlaps another record's: 0x09 where line 1 put 0x02"},
        Defect{"DataInTheEndRecord", [](BrokenProduct& p) { p.Write("images/x.hex", ":0400000001020304F2\n:01000001AA54\n"); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "x.hex:2:", "the end-of-file record carries 1 data bytes"},
        Defect{"CodesNotDeclared", [](BrokenProduct& p) { p.Append(Manifest, "image x kbv7e-26k80.hex tail=kbv7e-26k80.tail\ncell 0 0 x\n"); },
               "manifest.txt:18:", "image 'x' needs hardware=<code> preparation=<code>"},
        // A compiler's PIC18 output as it comes: code at bytes 14/15.
        Defect{"HeaderBytesAreCode", [](BrokenProduct& p) { p.Write("images/c.hex", CompilerHexProgramOnly); p.Append(Manifest, "image c c.hex tail=kbv7e-26k80.tail hardware=12 preparation=4\ncell 0 8 c\n"); },
               "c.hex:1:", "bytes 14/15 hold 0x05 0x21, where the update reads the board and preparation codes of image 'c'; the manifest declares hardware=12 preparation=0x04. Reserve bytes 14/15"},
        // The product's own K80 firmware, built with its interrupt handler at 0x08 running over bytes 14/15.
        Defect{"ProductFirmwareWithCodeAtItsHeader", [](BrokenProduct& p) {
                   // Edits the product's real K80 HEX file rather than a written one, so the check
                   // runs against actual firmware.
                   std::string hex = p.Read("images/kbv7e-26k80.hex");
                   const std::string reserved = ":1000000090EF00F0120E816E20EF00F000000C0463";
                   // The reserved record must be the second line. If this fails, the lambda
                   // returns with the file unchanged, but the test is already marked failed.
                   ASSERT_EQ(hex.find(reserved), hex.find('\n') + 1);
                   // Bytes 14/15 change from 0C 04 (hardware 12, preparation 4) to 12 00. The byte
                   // sum rises by 2, so the checksum drops from 0x63 to 0x61.
                   hex.replace(hex.find(reserved), reserved.size(), ":1000000090EF00F0120E816E20EF00F00000120061");
                   p.Write("images/kbv7e-26k80.hex", hex); },
               "kbv7e-26k80.hex:2:", "bytes 14/15 hold 0x12 0x00, where the update reads the board and preparation codes of image 'kbv7e-26k80'; the manifest declares hardware=12 preparation=0x04"},
        Defect{"DspicHeaderCodesDiffer", [](BrokenProduct& p) { p.Append(Manifest, "image x kbv7e-33fj64.hex tail=kbv7e-33fj64.tail hardware=26 preparation=0x85\ncell 0 7 x\n"); },
               "kbv7e-33fj64.hex:", "bytes 1024/1025 hold 0x1A 0x84"},
        Defect{"DataPastTheFlash", [](BrokenProduct& p) { p.Write("images/x.hex", Hex({{0, Pic18Start(0, 0)}, {0x8000, {0xAA}}})); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "x.hex:2:", "data at 0x8000 lies past the flash of the 258 (it ends at 0x7FFF)"},
        Defect{"DataWhereTheBootLoaderLies", [](BrokenProduct& p) { p.Write("images/x.hex", Hex({{0, Pic18Start(0, 0)}, {0x7E30, Bytes(32, 0x11)}})); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n"); },
               "x.hex:2:", "data at 0x7E40 lies where the 258 keeps its boot loader and the final block below it (from 0x7E40 on)"},
        // The tightest of the image's slots counts: the 2480 in slot 2 has half the 258's flash.
        Defect{"DataPastTheSmallerSlot", [](BrokenProduct& p) { p.Write("images/x.hex", Hex({{0, Pic18Start(0, 0)}, {0x5000, {0xAA}}})); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\ncell 0 2 x\n"); },
               "x.hex:2:", "data at 0x5000 lies past the flash of the 2480 (it ends at 0x3FFF)"},
        Defect{"DspicFileInAPic18Slot", [](BrokenProduct& p) { p.Write("images/x.hex", Hex({{0, DspicWords(4)}, {16, DspicWords(60)}})); p.Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 8 x\n"); },
               "x.hex:1:", "every fourth byte of the program is 0, as in a dsPIC33/PIC24 HEX file"},
        Defect{"Pic18FileInADspicSlot", [](BrokenProduct& p) { p.Write("images/x.hex", Hex({{0, Pic18Start(0, 0)}, {1024, {0, 0}}})); p.Append(Manifest, "image x x.hex tail=kbv7e-33fj64.tail hardware=0 preparation=0\ncell 0 7 x\n"); },
               "x.hex:1:", "byte 0xF0 at 0x3: in a dsPIC33/PIC24 HEX file every fourth byte"},
        Defect{"PlainInAScrambledCell", [](BrokenProduct& p) { p.Append(Manifest, "image x kbv7e-26k80.hex tail=kbv7e-26k80.tail hardware=12 preparation=4 plain\ncell 0 8 x\n"); },
               "manifest.txt:19:", "image 'x' is plain, but cell 0 8 stores its images scrambled"},
        Defect{"PlainWithCodesWhereNoneAreKept", [](BrokenProduct& p) { p.Append(Manifest, "image x kbv7e-33fj64.hex tail=kbv7e-33fj64.tail hardware=26 preparation=0x84 plain\ncell 0 7 x\n"); },
               "manifest.txt:19:", "cell 0 7, which keeps no codes for it"},
        Defect{"CellForAnotherBoard", [](BrokenProduct& p) { p.Append(Manifest, "cell 5 6 kbv7e-33fj64\n"); },
               "manifest.txt:18:", "cell 5 6 serves boards with hardware code 5, but image 'kbv7e-33fj64' is for hardware code 26"},
        Defect{"WrongNameCount", [](BrokenProduct& p) { p.Append("hardware-names.txt", "EXTRA\n"); },
               "hardware-names.txt:37:", "more than 33"}),
    [](const auto& c) { return std::string(c.param.name); });


TEST_F(BrokenProduct, CompilerHexPacksLikeItsProgramWithAnEepFile) {
    // Kept so the later step can write a fresh manifest that does not also carry image c from
    // `c.hex`.
    const std::string manifest = Read(Manifest);
    Write("images/c.hex", CompilerHex);
    Append(Manifest, "image c c.hex tail=kbv7e-26k80.tail hardware=5 preparation=0x21\ncell 0 0 c\n");
    const Product fromCompiler = LoadProduct(dir);
    const ImageSpec& img = fromCompiler.images.back();
    // Only the 32 program bytes remain. The user ID and configuration records are skipped, and the
    // 0xF00000 records go to EEPROM.
    EXPECT_EQ(img.data.size(), 32u);
    EXPECT_EQ(img.eeprom, (Bytes{0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0x55, 0x66}));
    const std::string hex = (dir / "images" / "c.hex").string();
    const std::vector<std::string> notes = {
        hex + ":5: note: skipped the user ID words at 0x200000-0x200007, which the boot loader cannot write",
        hex + ":7: note: skipped the configuration words at 0x300000-0x30000D, which the boot loader cannot write"};
    EXPECT_EQ(fromCompiler.notes, notes);

    // The build tool passes and shows the notes in the build log.
    const fs::path out = dir / "out.cpp", err = dir / "err.txt";
    // Only stderr is redirected, so the comparison below sees the notes and nothing else.
    const std::string cmd = std::string(TORVANE_MKIMAGE) + " --product " + dir.string() + " --out " + out.string() +
                            " 2>" + err.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(Read("err.txt"), notes[0] + "\n" + notes[1] + "\n");

    // EEPROM bytes from the HEX file are stored exactly as an .eep file's are.
    Write("images/p.hex", CompilerHexProgramOnly);
    Write("images/p.eep", CompilerHexEeprom);
    Write(Manifest, manifest + "image c p.hex tail=kbv7e-26k80.tail eeprom=p.eep hardware=5 preparation=0x21\ncell 0 0 c\n");
    const Product fromEep = LoadProduct(dir);
    EXPECT_TRUE(fromEep.notes.empty());
    // The generated sources must be identical, which proves EEPROM bytes taken from HEX records
    // and from an .eep file end up stored alike.
    EXPECT_EQ(GenerateSource(fromCompiler), GenerateSource(fromEep));
}

TEST_F(BrokenProduct, EepromFromBothTheHexAndAnEepFileIsRefused) {
    Write("images/c.hex", CompilerHex);
    Write("images/c.eep", CompilerHexEeprom);
    Append(Manifest, "image c c.hex tail=kbv7e-26k80.tail eeprom=c.eep hardware=5 preparation=0x21\ncell 0 0 c\n");
    EXPECT_EQ(ErrorOf(), (dir / Manifest).string() + ":18: image 'c' takes EEPROM bytes from both " +
                             (dir / "images" / "c.hex").string() + " (line 10) and " +
                             (dir / "images" / "c.eep").string() + "; keep one of them");
}

// One record beyond program memory, on line 2, after four program bytes.
struct RegionCase {
    // Exactly one of `note` and `error` is set; `note` selects the branch of the test.
    const char* name;
    ChipFamily family;
    std::uint32_t address;
    std::size_t count;
    const char* note;   // the note it leaves (before Unwritable), or
    const char* error;  // the error it raises
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

constexpr auto Pic18 = ChipFamily::Pic18;
constexpr auto Dspic = ChipFamily::Dspic;
// Every skip note ends with this suffix, so the cases list only the part before it.
constexpr const char* Unwritable = ", which the boot loader cannot write";

class HexRegions : public ::testing::TestWithParam<RegionCase> {};

TEST_P(HexRegions, SkipWithANoteOrStopAtTheLine) {
    const RegionCase& c = GetParam();
    const std::vector<HexRecord> records = {{0, {1, 2, 3, 4}, 1}, {c.address, Bytes(c.count, 0xAB), 2}};
    if (c.note) {
        const HexContent h = SortHexRecords(records, c.family, "t.hex");
        // Skipped regions add nothing to program memory or EEPROM; only the note records them.
        EXPECT_EQ(h.program, (Bytes{1, 2, 3, 4}));
        EXPECT_TRUE(h.eeprom.empty());
        EXPECT_EQ(h.notes, std::vector<std::string>{std::string("t.hex:2: note: ") + c.note + Unwritable});
    } else {
        try {
            SortHexRecords(records, c.family, "t.hex");
            ADD_FAILURE() << "no error";
        } catch (const PackError& e) {
            // The whole message is compared here, prefix "t.hex:2: " included.
            EXPECT_EQ(std::string(e.what()), std::string("t.hex:2: ") + c.error);
        }
    }
}

// On dsPIC the HEX address is twice the device address. For example, 0x1F00000-0x1F0002F maps to
// 0xF80000-0xF80017. Runs-over cases place the record just inside a region: 0x3FFFC + 8 bytes
// passes 0x3FFFF, and 0xF000FF + 2 bytes puts byte 257 at 0xF00100.
INSTANTIATE_TEST_SUITE_P(
    BeyondProgramMemory, HexRegions,
    ::testing::Values(
        RegionCase{"Pic18UserId", Pic18, 0x200000, 8, "skipped the user ID words at 0x200000-0x200007", nullptr},
        RegionCase{"Pic18Configuration", Pic18, 0x300000, 14, "skipped the configuration words at 0x300000-0x30000D", nullptr},
        RegionCase{"Pic18DeviceId", Pic18, 0x3FFFFE, 2, "skipped the device ID at 0x3FFFFE-0x3FFFFF", nullptr},
        RegionCase{"DspicConfiguration", Dspic, 0x1F00000, 0x30, "skipped the configuration words at 0x1F00000-0x1F0002F (device addresses 0xF80000-0xF80017)", nullptr},
        RegionCase{"DspicDeviceId", Dspic, 0x1FE0000, 8, "skipped the device ID at 0x1FE0000-0x1FE0007 (device addresses 0xFF0000-0xFF0003)", nullptr},
        RegionCase{"ProgramRecordRunsOver", Pic18, 0x3FFFC, 8, nullptr, "data outside program memory: the record runs past 0x3FFFF"},
        RegionCase{"Pic18PastConfiguration", Pic18, 0x300010, 1, nullptr, "data at 0x300010 lies outside program memory and every other region a PIC18 HEX file may hold"},
        RegionCase{"Pic18ConfigurationRunsOver", Pic18, 0x30000C, 8, nullptr, "record runs past the end of the configuration words (0x300000-0x30000F)"},
        RegionCase{"Pic18PastEeprom", Pic18, 0xF00400, 1, nullptr, "data at 0xF00400 lies outside program memory and every other region a PIC18 HEX file may hold"},
        RegionCase{"Pic18EepromPastTheTable", Pic18, 0xF000FF, 2, nullptr, "more than 256 EEPROM bytes (257): the data at 0xF00100 lies past the 256 the boot loader writes"},
        RegionCase{"DspicPastConfiguration", Dspic, 0x1F00030, 4, nullptr, "data at 0x1F00030 lies outside program memory and every other region a dsPIC33/PIC24 HEX file may hold"},
        RegionCase{"Pic18ConfigurationOnDspic", Dspic, 0x300000, 2, nullptr, "data at 0x300000 lies outside program memory and every other region a dsPIC33/PIC24 HEX file may hold"},
        RegionCase{"NoEepromOnDspic", Dspic, 0xF00000, 1, nullptr, "data at 0xF00000 lies outside program memory and every other region a dsPIC33/PIC24 HEX file may hold"},
        RegionCase{"DspicConfigurationOnPic18", Pic18, 0x1F00000, 4, nullptr, "data at 0x1F00000 lies outside program memory and every other region a PIC18 HEX file may hold"}),
    [](const auto& c) { return std::string(c.param.name); });

// On a bad checksum the tool must exit non-zero and leave no output file behind, so a build step
// cannot pick up a stale or partial source.
TEST_F(BrokenProduct, TheBuildToolExitsNonZeroAndNamesTheLine) {
    Write("images/x.hex", ":0400000001020304F3\n:00000001FF\n");
    Append(Manifest, "image x x.hex tail=kbv7e-26k80.tail hardware=0 preparation=0\ncell 0 0 x\n");
    const fs::path out = dir / "out.cpp", err = dir / "err.txt";
    const std::string cmd = std::string(TORVANE_MKIMAGE) + " --product " + dir.string() + " --out " + out.string() +
                            " 2>" + err.string();
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(fs::exists(out));
    std::ifstream in(err);
    std::string message((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(message.find("x.hex:1: bad record checksum"), std::string::npos) << message;

    // --help is no usage error: it says what the tool takes, the manifest's grammar and the exit codes.
    const fs::path help = dir / "help.txt";
    // `--help` writes to stdout and exits 0.
    EXPECT_EQ(std::system((std::string(TORVANE_MKIMAGE) + " --help >" + help.string()).c_str()), 0);
    std::ifstream helpIn(help);
    const std::string helpText((std::istreambuf_iterator<char>(helpIn)), {});
    for (const char* part : {"--product DIR", "cell <hardware code> <slot> <image name>", "exit codes:"})
        EXPECT_NE(helpText.find(part), std::string::npos) << part;
}

TEST_F(BrokenProduct, IdentityOverrideAndAbsenceReachTheSource) {
    Product p = LoadProduct(dir);
    // With no identity, the generated source declares `HasIdentity` false.
    p.identity = std::nullopt;
    EXPECT_NE(GenerateSource(p).find("const bool HasIdentity = false;"), std::string::npos);
    // Quotes are written as the octal escape \042. Octal escapes stop after three digits, so
    // "\0427" still reads as a quote followed by '7'.
    p.identity = "TK \"7\"";
    EXPECT_NE(GenerateSource(p).find("const char IdentityText[] = \"TK \\0427\\042\";"), std::string::npos);
}

}  // namespace
