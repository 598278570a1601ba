// torvane-bootsim: a simulated boot loader on a pseudo-terminal, for training,
// demonstrations and end-to-end tests. Prints the device path on the first
// line of standard output (one line per module with several), answers until
// SIGINT/SIGTERM (or its own hang-up fault), then prints a summary, writes its
// report, takes its COM names out of the port map and exits 0.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/bootsim/ImageCheck.h"
#include "tools/bootsim/SimRunner.h"
#include "platform/Platform.h"
#include "shell/ProgramVersion.h"
#include "tools/mkimage/ProductPacker.h"

namespace {

using namespace torvane::bootsim;

// Exit statuses: 0 after an ordinary run and for --help or --version; 1 when a runner throws, a
// COM name cannot be mapped or any module fails --expect-image; 2 for a bad command line, an
// --expect-image or --expect-tail file that cannot be used, or a --report folder that cannot be
// made.
constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
// COM names run from COM1 to COM256 and are kept as zero-based indexes, so COM7 is stored as 6.
// With one --com name and --modules, first index + modules must not pass 256: COM250 with 8
// modules gives 249 + 8 = 257 and is refused.
constexpr int MaxComNumber = 256;
// Upper bound for --modules, the number of lines, each with its own pseudo-terminal and runner.
constexpr int MaxModules = 64;
// Upper bound for the COUNT of --next-module: modules put on one after another on each line, not
// separate lines.
constexpr int MaxModulesInTurn = 1'000'000;
// Longest silence --next-module accepts between two modules: 600,000 ms, ten minutes.
constexpr long MaxModuleChangeGapMs = 600'000;
constexpr int MaxEepromSize = 1024;
// Highest frame number --stray accepts; the other frame-number options use the same bound as a
// literal.
constexpr long MaxFrameNumber = 1'000'000'000;
// Shared upper bound, in milliseconds, for --late, both ends of --jitter, --late-204, --wake-late
// and the delays of --stray and --erase-noise items.
constexpr long MaxDelayMs = 600'000;
constexpr long MaxBlockAddress = 0xFF'FFFF;  // a block frame's 24-bit address
// Most bytes one --stray or --erase-noise item may carry; ParseHexBytes allows twice this many hex
// digits.
constexpr std::size_t MaxStrayBytes = 64;
// Longest wait of the main loop for a hang-up before it checks for SIGINT/SIGTERM again and
// announces module changes, so a stop request is noticed within about this time.
constexpr auto StopPoll = std::chrono::milliseconds{100};

// Printed as it stands by --help. Several limits it states (1 to 64 modules, 0 to 1024 EEPROM
// bytes, -10 to 10 percent of skew, stop bits 1 or 2) repeat the constants and checks in this
// file, so changing one means changing the text too.
constexpr const char* HelpText = R"HELP(Usage: torvane-bootsim [options]

A simulated boot loader at the far end of a pseudo-terminal. The first line of
standard output is the device path to open as the serial port (one line per
module with --modules). It answers until SIGINT or SIGTERM (or its hang-up
fault), then prints a summary on standard error, writes its report (with
--report) and exits 0. Numbers may be decimal or 0x-prefixed hexadecimal.

The device:
  --chip N              chip code (default 252). Known: 66-72 and 199 (PIC18,
                        64-byte rows), 252 and 254 (0xA800 units), 253 (0x15400
                        units) (dsPIC33/PIC24, 256-byte rows at address = offset/2).
                        Other codes get a 32 KiB PIC18 layout.
  --loader-version N    boot loader version (default 10); 8 to 31 send a record
  --hardware N          hardware code (default 26)
  --preparation N       preparation code (default 0x84)
  --no-identity         answer a wake-up with the chip code and 'K' only
  --record-text TXT     record text, at most 24 characters (default "TORVANE BOOTSIM")
  --record-range S,L    protected range in the record: start and length in
                        address units (default 0,0: none). When the device
                        sends its record (version 8 to 31) and S is not 0, it
                        keeps units S to S+L-1: a block whose row touches
                        them is not written and is answered 'N', so an
                        updater that writes there ends in refusals instead of
                        a false success. frames.log marks each such frame
                        "refused (row in the protected range ...)" and the
                        summary counts them. The updater leaves out every row
                        whose end (the next row's address) lies from S to
                        S+L; with S+L on a row boundary that is every row the
                        device keeps, plus the row just below S, which
                        --expect-image then finds never written.
  --wake LIST           wake-up codes it answers, comma-separated
                        (default 194,197,198)
  --eeprom-size N       data EEPROM bytes, 0 to 1024 (default 256)
  --key N               scramble key (default: this product's)
  --plain               store program data as received, never unscrambled

Faults (frames are numbered from 1 in the order they come down the line,
wake-up bytes included; the number is the line of frames.log. A muted frame
keeps its number, so a frame sent again after it simply has the next one):
  --refuse N            answer 'N' to the first N block and EEPROM frames,
                        writing nothing
  --silent              lose every answer (the frames still take effect)
  --silent-after K      answer frames 1 to K only (later frames still take
                        effect; their answers are lost)
  --mute LIST           these frames never reach the device: nothing of them
                        takes effect (no row written, no wake-up, not counted
                        by --refuse or --wake-at) and nothing is answered.
                        frames.log marks them "muted (never received: ...)"
  --lose-answer LIST    these frames reach the device and take effect (the
                        row is written) but their answer is lost on the line.
                        frames.log shows "answer=lost(..)" with the answer.
                        A frame cannot be in both lists
  --mute-block LIST, --lose-block-answer LIST
                        the same for block frames named by the row they
                        write: LIST holds block addresses in address units
                        (e.g. 0x380), each as often as frames for it are to
                        be struck. An address listed N times in --mute-block
                        mutes the first N blocks that come for it; listed L
                        times in --lose-block-answer it loses the answers of
                        the L blocks for it after those. Unlike a frame
                        number, an address strikes the same row whatever
                        frames were sent again before it
  --late MS             send every answer MS milliseconds late (frames.log
                        shows after=MSms with each answer sent late)
  --jitter MIN-MAX[:SEED]
                        make every answer a further MIN to MAX milliseconds
                        late, drawn afresh for each answer from SEED
                        (default 1): a seed gives each frame the same delay
                        on every run. Answers still go out in the order of
                        their frames, as a device answers, so one drawn
                        shorter than the answer before it waits for that one.
                        The device goes on reading while answers wait
  --late-204 MS         answer the enter-programming command (204) MS
                        milliseconds after it came, as a module does that
                        erases its flash first (--late and --jitter do not
                        add to it). Until then the device is erasing: every
                        frame that starts coming meanwhile is lost to it
                        (frames.log: "muted (arrived while erasing)", nothing
                        written, no answer)
  --erase-noise LIST    put bytes on the line while erasing: LIST is
                        comma-separated items MS[=HEX]. After every
                        enter-programming command the device takes, the
                        bytes HEX (default 4B, a 'K'; e.g. =4E for an 'N',
                        =00FF4B7F for a burst of junk holding a 'K') go out
                        MS milliseconds after the command came; with
                        --late-204 longer than MS they come while the
                        updater waits for the command's answer. The option
                        may be given again to add items. They pass the noisy
                        line like every byte the device sends; frames.log
                        shows them on the command's line ("stray=4B+30ms")
  --wake-late MS        answer every wake-up MS milliseconds after it came
                        (--late and --jitter do not add to it): a module slow
                        to wake. It answers each try of a search, so with MS
                        above the updater's 100 ms wait the answer to one try
                        comes during the next, and the last try's answer
                        comes after the search has ended
  --stray LIST          send bytes the updater never asked for: LIST is
                        comma-separated items FRAME[+MS][=HEX]. After frame
                        FRAME has come down the line, whatever became of it
                        (muted or its answer lost included), the bytes HEX
                        (default 4B, a 'K'; e.g. =4E for an 'N', =4B4B for
                        two) go out MS milliseconds later (default 0; with 0
                        before the frame's own answer). They pass the noisy
                        line like every byte the device sends. frames.log
                        shows them on the frame's line ("stray=4B+30ms")
                        and the summary lists them
  --garble K            flip bit 5 of the first byte of frame K's answer
                        ('K' arrives as 'k')
  --wake-at K           ignore the first K wake-up bytes: the device answers
                        from the updater's try K on (tries count from 0)
  --hangup-after K      close the line after answering frame K, then end
  --noise RATE[:SEED]   flip bits at this bit-error rate (0 to 1, e.g. 1e-4)
                        in what the device receives and in what it sends
  --drop RATE[:SEED]    lose whole bytes at this rate (0 to 1), both ways.
                        The damage follows the seed (default 1) and the
                        place of each byte on the line, so a seed repeats
                        it; the summary counts the bits flipped and the
                        bytes dropped each way, and frames.log shows the
                        frames as they arrived. A wake-up or enter-programming
                        byte that comes while the line has damaged something
                        since it last went quiet (50 ms) is most likely a
                        piece of the broken frame: frames.log marks it, and
                        its answer, damaged-by-line too

Line and report:
  --baud N              let the wire time of every byte pass at N baud
                        (1 start, 8 data and the stop bits: 11 bits a
                        byte); off by default
  --stop-bits 1|2       stop bits of every byte on that wire (default 2):
                        1 makes a byte 10 bits, as a bridge or module set
                        to one stop bit sends it
  --clock-skew PCT      the bit clock of the bridge and the module runs PCT
                        percent fast (-10 to 10, e.g. 2 or -1.5; negative:
                        slow): every wire time is that much shorter
  --answer-at-checksum  the module starts its answer as the data bits of a
                        frame's checksum are in, before its stop bits.
                        These three go with --baud
  --paced               map the --com names as paced ports, so the updater
                        times the answers as on a UART at 115200 8N2 although
                        the device is a pseudo-terminal. Without --baud the
                        answers then come at once: a port with no wire, like
                        a virtual COM pair or USB CDC
  --com COMn            map the COM name to the device in the port map
                        ($TORVANE_CONFIG_DIR/ports). With several modules
                        COMn names the first, the others follow it (COM7,
                        COM8, ...), or give each its name: --com COM7,COM9.
                        The names are taken away again at the end
  --report DIR          at the end write DIR/flash.bin, DIR/eeprom.bin,
                        DIR/frames.log (one line per frame) and
                        DIR/summary.txt (the summary). With several modules,
                        each has a folder of its own: DIR/COM7, DIR/COM8, ...
                        (DIR/line-1, ... without --com), and with
                        --next-module DIR/module-1, DIR/module-2, ... (below
                        the line's folder when there are several lines)
  --expect-image HEX    at the end check that the module holds what an update
                        with this Intel HEX image must leave, and exit 1 when
                        it does not:
                        - the image, past the boot jump bytes and outside the
                          rows kept for the protected range; it must lie below
                          the final block;
                        - the boot jump: the first bytes (4 on PIC18 parts, 8
                          on dsPIC33/PIC24) must hold the jump into this
                          simulated boot loader, for its chip and version,
                          or the module would not restart into it;
                        - the final block, the row just below the boot
                          loader: fill FF and, at the row's end, the image's
                          tail (on chips 71 and 72 zeros from its fifth byte
                          on), or the boot loader would not start the
                          application.
                        The tail comes from the file beside HEX with the same
                        name ending in .tail (as in the product folder:
                        images/NAME.hex and images/NAME.tail), or from
                        --expect-tail. Flash is compared unscrambled (with
                        --plain: as received).
                        Each flash row (and EEPROM byte) that differs is
                        named, with the frame that last wrote it: the
                        difference is explained only when that frame was
                        damaged by the line in a way its checksum could not
                        show. When every difference is explained the last
                        line starts "check explained" and names the frames
                        "accepted with line damage their checksum could not
                        show"; otherwise it reads "check FAILED" and says
                        what a wrong boot jump or final block would cost.
                        A compiler's HEX file will do: configuration words
                        are left out, and PIC18 data EEPROM in it is checked
                        too. Every module is checked; exit 1 when any fails
  --expect-tail FILE    the final block's tail for --expect-image: hex bytes
                        separated by spaces or lines, # starts a comment (the
                        form of the product folder's .tail files); at most
                        one row. An empty file means no tail

A production station:
  --modules N           N modules, 1 to 64, each on a pseudo-terminal of its
                        own, all of the same configuration and faults; one
                        device path per line on standard output, in order.
                        Each keeps its own flash, frames log and summary
  --next-module COUNT[:GAP_MS]
                        COUNT modules in turn on each line, as an operator
                        changes them: once a module is programmed (its final
                        block written, then no frame but wake-ups for 300 ms,
                        time for its EEPROM) it is taken off, the line is
                        silent for GAP_MS (default 3000), then a fresh blank
                        module of the same configuration is put on. The last
                        one stays on, as a single module does. The summary,
                        report and check take each module separately
  --help                show this text
  --version             name this release and the product it is built for
)HELP";

// Thrown only while parsing the command line; main catches it apart from every other error and
// exits with ExitUsage instead of ExitFailure.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses decimal, or hexadecimal with a 0x or 0X prefix, and needs every character used and the
// value within [min, max]. For example "0x1F" gives 31, while "12abc" stops after 2 of 5
// characters and is refused.
long ParseNumber(std::string_view option, const std::string& text, long min, long max) {
    std::size_t used = 0;
    long value = 0;
    try {
        // Hex is chosen only when something follows the prefix: "0x" alone is read as decimal,
        // stol takes just the "0", and the unused "x" makes it fail the check below.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        value = std::stol(text, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
        // Anything stol cannot parse, or a number outside long's range, leaves nothing used, so
        // the check below refuses it with the same message as a bad value.
        used = 0;
    }
    // Empty text is tested first because stol has thrown for it and value would still be 0, a
    // number that could lie in range.
    if (text.empty() || used != text.size() || value < min || value > max)
        throw UsageError(std::string(option) + " needs a number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + text + "'");
    return value;
}

// Splits at commas and parses each piece with the same range. An empty piece, as in "1,,2" or a
// trailing comma, is refused by ParseNumber, so a list always holds at least one value.
std::vector<long> ParseList(std::string_view option, const std::string& text, long min, long max) {
    std::vector<long> values;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        // On the last piece comma is npos, so comma - from is a huge count and substr simply takes
        // the rest of the text.
        values.push_back(ParseNumber(option, text.substr(from, comma - from), min, max));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return values;
}

std::uint8_t Byte(std::string_view option, const std::string& text) {
    return static_cast<std::uint8_t>(ParseNumber(option, text, 0, 255));
}

// Frames count from 1, as in frames.log, so 0 is refused here.
int FrameNumber(std::string_view option, const std::string& text) {
    return static_cast<int>(ParseNumber(option, text, 1, 1'000'000'000));
}

// Starts at -1 so that a failed parse also fails the range check. The negated test also refuses
// NaN, which stod accepts from "nan", because every comparison with NaN is false.
double ParseRate(std::string_view option, const std::string& text) {
    std::size_t used = 0;
    double value = -1;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || !(value >= 0 && value <= 1))
        throw UsageError(std::string(option) + " needs a rate from 0 to 1, not '" + text + "'");
    return value;
}

// RATE[:SEED]; the two noise options share one seed.
double ParseRateAndSeed(std::string_view option, const std::string& text, std::optional<std::uint64_t>& seed) {
    // The rate is the text before the first colon and the seed the text after it. A seed given
    // twice must agree: "--noise 1e-4:7 --drop 0.01" uses seed 7 for both, but "--noise 1e-4:7
    // --drop 0.01:8" is refused.
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        // The seed may go as high as the largest positive long, which is what ParseNumber returns,
        // and is then stored unsigned.
        const auto s = static_cast<std::uint64_t>(ParseNumber(option, text.substr(colon + 1), 0, 0x7FFF'FFFF'FFFF'FFFFL));
        if (seed && *seed != s) throw UsageError("--noise and --drop must name the same seed");
        seed = s;
    }
    return ParseRate(option, text.substr(0, colon));
}

// MIN-MAX[:SEED]
AnswerJitter ParseJitter(const std::string& text) {
    // "5-20:3" gives 5 to 20 ms with seed 3. The dash is looked for only before the colon, so a
    // seed is never split, and without a colon the seed keeps AnswerJitter's default.
    constexpr std::string_view option = "--jitter";
    const std::size_t colon = text.find(':');
    const std::string range = text.substr(0, colon);
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos) throw UsageError("--jitter needs MIN-MAX[:SEED] in milliseconds, not '" + text + "'");
    AnswerJitter j;
    j.minMs = static_cast<int>(ParseNumber(option, range.substr(0, dash), 0, MaxDelayMs));
    j.maxMs = static_cast<int>(ParseNumber(option, range.substr(dash + 1), 0, MaxDelayMs));
    // MIN and MAX are each checked against 0 to MaxDelayMs first; only their order is checked
    // here, and equal bounds are allowed.
    if (j.maxMs < j.minMs) throw UsageError("--jitter: MAX " + std::to_string(j.maxMs) + " is below MIN " + std::to_string(j.minMs));
    if (colon != std::string::npos)
        j.seed = static_cast<std::uint64_t>(ParseNumber(option, text.substr(colon + 1), 0, 0x7FFF'FFFF'FFFF'FFFFL));
    return j;
}

// Two hex digits a byte, e.g. 4B or 4B4E.
std::vector<std::uint8_t> ParseHexBytes(std::string_view option, const std::string& item, const std::string& hex) {
    // Needs an even count of hex digits, at most MaxStrayBytes bytes: "4B4E" gives two bytes and
    // "4B4" is refused. The cast to unsigned char keeps isxdigit within its defined input range
    // for bytes above 0x7F.
    const auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * MaxStrayBytes || !std::all_of(hex.begin(), hex.end(), digit))
        throw UsageError(std::string(option) + ": '" + item + "' needs its bytes as pairs of hex digits after '=', e.g. =4B or =4E4B (at most " +
                         std::to_string(MaxStrayBytes) + " bytes)");
    std::vector<std::uint8_t> bytes;
    // Each pair of digits is one byte, in the order written, which is the order they go out.
    for (std::size_t i = 0; i < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// FRAME[+MS][=HEX],...
std::vector<StrayBytes> ParseStrays(const std::string& text) {
    // Each item is split from its end inward: "=HEX" is cut off first, then "+MS", and what is
    // left must be the frame number. For example "12+30=4E" is frame 12, 30 ms, byte 0x4E. Parts
    // left out keep StrayBytes' defaults.
    constexpr std::string_view option = "--stray";
    std::vector<StrayBytes> strays;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma - from);
        // An empty item, from ",," or a leading or trailing comma, is refused with the whole list
        // quoted, since the item alone would show nothing.
        if (item.empty()) throw UsageError("--stray needs items FRAME[+MS][=HEX], comma-separated, not '" + text + "'");
        StrayBytes s;
        std::string head = item;
        if (const std::size_t eq = head.find('='); eq != std::string::npos) {
            s.bytes = ParseHexBytes(option, item, head.substr(eq + 1));
            head.resize(eq);
        }
        if (const std::size_t plus = head.find('+'); plus != std::string::npos) {
            s.delayMs = static_cast<int>(ParseNumber(option, head.substr(plus + 1), 0, MaxDelayMs));
            head.resize(plus);
        }
        s.frame = static_cast<int>(ParseNumber(option, head, 1, MaxFrameNumber));
        strays.push_back(std::move(s));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return strays;
}

// MS[=HEX],...
std::vector<EraseNoise> ParseEraseNoise(const std::string& text) {
    // Works like ParseStrays without a frame number: "30=00FF4B7F" is 30 ms and four bytes. An
    // item such as "=4B" leaves an empty head, and ParseNumber refuses it for having no delay.
    constexpr std::string_view option = "--erase-noise";
    std::vector<EraseNoise> noise;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma - from);
        if (item.empty()) throw UsageError("--erase-noise needs items MS[=HEX], comma-separated, not '" + text + "'");
        EraseNoise n;
        std::string head = item;
        if (const std::size_t eq = head.find('='); eq != std::string::npos) {
            n.bytes = ParseHexBytes(option, item, head.substr(eq + 1));
            head.resize(eq);
        }
        n.delayMs = static_cast<int>(ParseNumber(option, head, 0, MaxDelayMs));
        noise.push_back(std::move(n));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return noise;
}

// Accepts only "COM" or "com" followed by a number, so "Com7" and a bare "COM" are refused.
// Returns the zero-based index: COM7 gives 6. The number goes through ParseNumber, so "COM0x10" is
// read as COM16.
int ParseComName(const std::string& text) {
    if (text.size() > 3 && (text.compare(0, 3, "COM") == 0 || text.compare(0, 3, "com") == 0))
        return static_cast<int>(ParseNumber("--com", text.substr(3), 1, MaxComNumber)) - 1;
    throw UsageError("--com needs a name like COM7, not '" + text + "'");
}

// "COM7,COM9" gives {6, 8}. A name given twice is refused, because two modules cannot share one
// entry of the port map.
std::vector<int> ParseComNames(const std::string& text) {
    std::vector<int> indexes;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const int index = ParseComName(text.substr(from, comma - from));
        if (std::find(indexes.begin(), indexes.end(), index) != indexes.end())
            throw UsageError("--com names COM" + std::to_string(index + 1) + " twice");
        indexes.push_back(index);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return indexes;
}

// PCT for --clock-skew: a decimal number of percent, within what a line may run.
double ParseSkew(const std::string& text) {
    std::size_t used = 0;
    double value = NAN;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Only the message's bounds are made whole numbers; the value itself may be fractional, such
    // as -1.5.
    const int limit = static_cast<int>(MaxClockSkewPercent);
    if (text.empty() || used != text.size() || !(std::abs(value) <= MaxClockSkewPercent))
        throw UsageError("--clock-skew needs a percentage from " + std::to_string(-limit) + " to " +
                         std::to_string(limit) + ", not '" + text + "'");
    return value;
}

// COUNT[:GAP_MS]
void ParseNextModule(const std::string& text, RunnerOptions& runner) {
    // "5:1000" puts 5 modules on each line in turn with 1000 ms between them. Without a colon the
    // gap keeps its earlier value (DefaultModuleChangeGap unless set). A gap of 0 is allowed.
    const std::size_t colon = text.find(':');
    runner.modules = static_cast<int>(ParseNumber("--next-module", text.substr(0, colon), 1, MaxModulesInTurn));
    if (colon != std::string::npos)
        runner.moduleChangeGap =
            std::chrono::milliseconds{ParseNumber("--next-module", text.substr(colon + 1), 0, MaxModuleChangeGapMs)};
}

// The parsed command line. The device's configuration and faults go into config, the line's timing
// and noise into runner, and the rest is what main needs to map, report and check.
struct Options {
    SimConfig config;
    RunnerOptions runner;
    // Once ParseOptions returns, this is either empty or holds exactly one index per line.
    std::vector<int> comIndexes;  // one per module when given
    // Number of lines (pseudo-terminals) from --modules. It is always set once ParseOptions
    // returns, to at least 1. It is not runner.modules, which counts modules put on in turn on one
    // line.
    std::optional<int> modules;
    std::optional<std::string> reportDir;
    std::optional<std::string> expectImage;
    std::optional<std::string> expectTail;
    bool paced = false;  // the COM names are mapped as paced ports
    bool help = false;
    bool version = false;
};

// Options may come in any order, so every check between options waits until after the loop. An
// option given again replaces its value, except the lists --mute, --lose-answer, --mute-block,
// --lose-block-answer, --erase-noise and --stray, which add to what came before.
Options ParseOptions(int argc, char** argv) {
    Options o;
    SimConfig& c = o.config;
    SimFaults& f = c.faults;
    std::optional<std::uint64_t> noiseSeed;
    // Only the first option is kept, via value_or below, so the error names the option the user
    // wrote first.
    std::optional<std::string> wireOption;  // the first option that shapes the wire time
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        // Only arguments starting with "--" are split at their first '=': "--baud=9600" gives arg
        // "--baud" and value "9600", "--record-text=A=B" keeps "A=B" as its value, and "-h=x" is
        // not split and so is an unknown option.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // Without an inline value, the next argument is taken and i moves past it, so that
        // argument is never read as an option, even when it starts with "--".
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        // A flag written as "--plain=1" is refused rather than having its value silently ignored.
        auto flag = [&] {
            if (inlineValue) throw UsageError(arg + " takes no value");
        };
        // In "flag(), o.help = true" the comma runs flag first, so a flag given a value throws
        // before anything is set.
        if (arg == "--help" || arg == "-h") flag(), o.help = true;
        else if (arg == "--chip") c.chip = Byte(arg, value());
        else if (arg == "--version") flag(), o.version = true;
        else if (arg == "--loader-version") c.version = Byte(arg, value());
        else if (arg == "--hardware") c.hardware = Byte(arg, value());
        else if (arg == "--preparation") c.preparation = Byte(arg, value());
        else if (arg == "--no-identity") flag(), c.identity = false;
        else if (arg == "--record-text") {
            // The length is checked against RecordTextLength, since the record holds at most that
            // many characters.
            c.recordText = value();
            if (c.recordText.size() > static_cast<std::size_t>(RecordTextLength))
                throw UsageError("--record-text holds at most 24 characters");
        } else if (arg == "--record-range") {
            // Needs exactly two numbers, START,LEN, each up to 0xFFFF, because the record stores
            // each in 16 bits.
            const auto v = ParseList(arg, value(), 0, 0xFFFF);
            if (v.size() != 2) throw UsageError("--record-range needs START,LEN");
            c.recordRangeStart = static_cast<std::uint16_t>(v[0]);
            c.recordRangeLength = static_cast<std::uint16_t>(v[1]);
        } else if (arg == "--wake") {
            // The defaults are cleared first, so the list given replaces them rather than adding
            // to them. Given twice, the last --wake wins.
            c.wakeCodes.clear();
            for (long code : ParseList(arg, value(), 0, 255)) {
                // Only codes IsWakeCode accepts are let through; any other byte in the list is a
                // usage error.
                if (!IsWakeCode(static_cast<std::uint8_t>(code)))
                    throw UsageError("--wake takes the wake-up codes 194, 197 and 198, not " + std::to_string(code));
                c.wakeCodes.push_back(static_cast<std::uint8_t>(code));
            }
        } else if (arg == "--eeprom-size") c.eepromSize = static_cast<int>(ParseNumber(arg, value(), 0, MaxEepromSize));
        else if (arg == "--key") c.scrambleKey = Byte(arg, value());
        else if (arg == "--plain") flag(), c.plain = true;
        else if (arg == "--refuse") f.refuseNext = static_cast<int>(ParseNumber(arg, value(), 0, 1'000'000'000));
        else if (arg == "--silent") flag(), f.silent = true;
        else if (arg == "--silent-after") f.silentAfter = FrameNumber(arg, value());
        else if (arg == "--mute") {
            // Appended without removing duplicates; a number in both this list and --lose-answer
            // is refused after the loop.
            for (long k : ParseList(arg, value(), 1, 1'000'000'000)) f.mute.push_back(static_cast<int>(k));
        } else if (arg == "--lose-answer") {
            for (long k : ParseList(arg, value(), 1, 1'000'000'000)) f.loseAnswer.push_back(static_cast<int>(k));
        } else if (arg == "--mute-block") {
            // Repetition has a meaning here: an address listed N times strikes the first N blocks
            // that come for it, so the entries are appended as written.
            for (long a : ParseList(arg, value(), 0, MaxBlockAddress)) f.muteBlocks.push_back(static_cast<std::uint32_t>(a));
        } else if (arg == "--lose-block-answer") {
            for (long a : ParseList(arg, value(), 0, MaxBlockAddress))
                f.loseBlockAnswers.push_back(static_cast<std::uint32_t>(a));
        } else if (arg == "--late") f.lateMs = static_cast<int>(ParseNumber(arg, value(), 0, MaxDelayMs));
        else if (arg == "--jitter") f.jitter = ParseJitter(value());
        else if (arg == "--late-204") f.late204Ms = static_cast<int>(ParseNumber(arg, value(), 0, MaxDelayMs));
        else if (arg == "--erase-noise") {
            // Items from each --erase-noise are appended, so giving the option again adds items.
            for (EraseNoise& n : ParseEraseNoise(value())) f.eraseNoise.push_back(std::move(n));
        }
        else if (arg == "--wake-late") f.wakeLateMs = static_cast<int>(ParseNumber(arg, value(), 0, MaxDelayMs));
        else if (arg == "--stray") {
            for (StrayBytes& s : ParseStrays(value())) f.strays.push_back(std::move(s));
        }
        else if (arg == "--garble") f.garbleFrame = FrameNumber(arg, value());
        else if (arg == "--wake-at") f.wakeAt = static_cast<int>(ParseNumber(arg, value(), 0, 1'000'000'000));
        else if (arg == "--hangup-after") f.hangUpAfter = FrameNumber(arg, value());
        else if (arg == "--noise") o.runner.noise.bitErrorRate = ParseRateAndSeed(arg, value(), noiseSeed);
        else if (arg == "--drop") o.runner.noise.dropRate = ParseRateAndSeed(arg, value(), noiseSeed);
        else if (arg == "--baud") o.runner.baud = static_cast<int>(ParseNumber(arg, value(), 1, 100'000'000));
        else if (arg == "--stop-bits") {
            o.runner.stopBits = static_cast<int>(ParseNumber(arg, value(), 1, 2));
            // value_or keeps the first wire-shaping option named, so a later one does not replace
            // it in the error below.
            wireOption = wireOption.value_or(arg);
        } else if (arg == "--clock-skew") {
            o.runner.clockSkewPercent = ParseSkew(value());
            wireOption = wireOption.value_or(arg);
        } else if (arg == "--answer-at-checksum") {
            flag(), o.runner.answerAtChecksum = true;
            wireOption = wireOption.value_or(arg);
        } else if (arg == "--paced") flag(), o.paced = true;
        else if (arg == "--com") o.comIndexes = ParseComNames(value());
        else if (arg == "--modules") o.modules = static_cast<int>(ParseNumber(arg, value(), 1, MaxModules));
        else if (arg == "--next-module") ParseNextModule(value(), o.runner);
        else if (arg == "--report") {
            o.reportDir = value();
            if (o.reportDir->empty()) throw UsageError("--report needs a folder");
        } else if (arg == "--expect-image") {
            o.expectImage = value();
        } else if (arg == "--expect-tail") {
            o.expectTail = value();
        } else throw UsageError("unknown option '" + arg + "' (see --help)");
    }
    // The seed is applied only after the loop, because either --noise or --drop may carry it. With
    // neither giving one, the noise keeps NoiseSettings' seed.
    if (noiseSeed) o.runner.noise.seed = *noiseSeed;
    // --expect-tail alone would name a tail with no image to check it against.
    if (o.expectTail && !o.expectImage) throw UsageError("--expect-tail goes with --expect-image HEX");
    // Stop bits, clock skew and answering at the checksum only change wire time, and there is none
    // without --baud, so they would have no effect.
    if (wireOption && o.runner.baud == 0)
        throw UsageError(*wireOption + " shapes the wire time: it goes with --baud N");
    // Pacing is a property of mapped COM names, so without --com there is nothing to pace.
    if (o.paced && o.comIndexes.empty()) throw UsageError("--paced marks the names of --com COMn: it goes with --com");
    // Several names set the number of lines by themselves. A --modules count given alongside them
    // must match, so "--com COM7,COM9 --modules 3" is refused.
    if (o.comIndexes.size() > 1) {
        if (o.modules && *o.modules != static_cast<int>(o.comIndexes.size()))
            throw UsageError("--com names " + std::to_string(o.comIndexes.size()) + " ports for " +
                             std::to_string(*o.modules) + " modules");
    } else if (o.comIndexes.size() == 1 && o.modules) {
        // A single name with --modules is spread over the lines in order: COM7 with --modules 3
        // gives indexes 6, 7 and 8, that is COM7, COM8 and COM9.
        const int first = o.comIndexes.front();
        if (first + *o.modules > MaxComNumber)
            throw UsageError("--modules " + std::to_string(*o.modules) + " from COM" + std::to_string(first + 1) +
                             " goes past COM" + std::to_string(MaxComNumber));
        for (int k = 1; k < *o.modules; ++k) o.comIndexes.push_back(first + k);
    }
    // With neither --modules nor several names there is one line.
    if (!o.modules) o.modules = std::max<int>(1, static_cast<int>(o.comIndexes.size()));
    // Only frame numbers are compared. The block-address lists --mute-block and
    // --lose-block-answer are not checked against each other here.
    for (int k : f.loseAnswer) {
        if (std::find(f.mute.begin(), f.mute.end(), k) != f.mute.end())
            throw UsageError("frame " + std::to_string(k) +
                             " cannot be both muted (never received) and have its answer lost (received)");
    }
    return o;
}

// What --expect-image checks every module against, read before the run.
struct ExpectedImage {
    // Kept so that the check's messages can name the file they compare against.
    std::string hexPath;
    std::vector<std::uint8_t> program;  // byte i is image offset i
    std::vector<std::uint8_t> eeprom;
    std::vector<std::uint8_t> tail;     // the final block's tail
};

// A file --expect-image or --expect-tail cannot use: the option and why.
struct ExpectationError : std::runtime_error {
    // The option is kept apart from the reason, so main can print "option: reason" and exit with
    // ExitUsage.
    ExpectationError(std::string what, const std::string& why) : std::runtime_error(why), option(std::move(what)) {}
    std::string option;
};

// Reads the file as raw bytes. A path that is missing, not a regular file (such as a folder) or
// cannot be opened gives an ExpectationError naming the option that named it.
std::string ReadWhole(const std::string& path, const std::string& option) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || !in) throw ExpectationError(option, "cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The HEX image (a compiler's file also carries configuration words, which no
// boot loader writes, and on PIC18 parts data EEPROM) and its tail: the
// --expect-tail file, else NAME.tail beside NAME.hex.
ExpectedImage ReadExpectedImage(const Options& o) {
    // The image is read before the run, with the chip's layout choosing how the HEX records are
    // sorted: an address unit of 2 means dsPIC33/PIC24, any other means PIC18. So --chip and
    // --loader-version decide how one HEX file is read.
    ExpectedImage e;
    e.hexPath = *o.expectImage;
    const std::string hex = ReadWhole(e.hexPath, "--expect-image");
    const ChipGeometry g = GeometryOfChip(o.config.chip, o.config.layoutVersion());
    const auto family = g.addressUnit == 2 ? torvane::ChipFamily::Dspic : torvane::ChipFamily::Pic18;
    try {
        const auto content =
            torvane::mkimage::SortHexRecords(torvane::mkimage::ReadHexRecords(hex, e.hexPath), family, e.hexPath);
        e.program = content.program;
        e.eeprom = content.eeprom;
    } catch (const torvane::mkimage::PackError& err) {
        throw ExpectationError("--expect-image", err.what());
    }
    // The tail comes from --expect-tail when given. Otherwise it comes from the file beside the
    // image, and errors then name --expect-image, the option the user actually gave.
    std::string tailOption = "--expect-tail";
    std::string tailPath;
    if (o.expectTail) {
        tailPath = *o.expectTail;
    } else {
        tailOption = "--expect-image";
        // images/NAME.hex gives images/NAME.tail. A missing file is an error rather than an empty
        // tail, while an existing empty file means no tail.
        tailPath = std::filesystem::path(e.hexPath).replace_extension(".tail").string();
        std::error_code ec;
        if (!std::filesystem::exists(tailPath, ec))
            throw ExpectationError(tailOption, "no tail beside " + e.hexPath + " (" + tailPath +
                                                   "); name the image's final-block tail with --expect-tail FILE");
    }
    try {
        e.tail = torvane::mkimage::ParseByteList(ReadWhole(tailPath, tailOption), tailPath);
    } catch (const torvane::mkimage::PackError& err) {
        throw ExpectationError(tailOption, err.what());
    }
    // The tail goes at the end of the final block, so it cannot be longer than one row: at most 64
    // bytes on a PIC18 layout, 256 on dsPIC33/PIC24.
    if (e.tail.size() > g.rowBytes)
        throw ExpectationError(tailOption, tailPath + " holds " + std::to_string(e.tail.size()) +
                                               " bytes, more than a " + std::to_string(g.rowBytes) +
                                               "-byte row of this chip");
    return e;
}

// Checks a module against the image (CheckUpdate). `who` names the module in
// the messages ("COM8 module 2: "), empty for the only one.
bool ModuleHolds(const BootSim& module, const std::string& who, const ExpectedImage& expected) {
    // Prints every line of the check, success included, prefixed with the module's name, and
    // returns whether the module holds the image, so main can go on checking the other modules.
    const ImageCheck check = CheckUpdate(module, expected.program, expected.eeprom, expected.tail);
    for (const std::string& line : CheckLines(check, expected.hexPath))
        std::cerr << "torvane-bootsim: " << who << line << "\n";
    return check.holds();
}

// One line for the start-up message: the device's identity (or its absence), then its row size and
// where the boot loader starts, then any protected range. buf is reused for each part; snprintf
// cuts off anything longer than 160 bytes.
std::string Describe(const SimConfig& c, const ChipGeometry& g) {
    char buf[160];
    if (c.identity)
        std::snprintf(buf, sizeof buf, "chip %u, boot loader version %u, hardware %u, preparation 0x%02X", c.chip,
                      c.version, c.hardware, c.preparation);
    else
        std::snprintf(buf, sizeof buf, "chip %u, no identity", c.chip);
    // The first part is copied out before buf is written again for the geometry.
    std::string s = buf;
    std::snprintf(buf, sizeof buf, "; %u-byte rows, boot loader from 0x%X%s", g.rowBytes, g.bootStart(),
                  g.known ? "" : " (unknown chip: stand-in layout)");
    s += buf;
    // protectedRange() gives a value only when the device will report the range. When it gives
    // none but a non-empty range was asked for, the else branch explains why.
    if (const auto range = c.protectedRange()) {
        // range->end is one past the last kept unit, so start 0x1000 with length 0x10 prints
        // "0x1000-0x100F". With 64-unit PIC18 rows, 0x1010 % 0x40 = 0x10, not a row boundary, so
        // the note below is added.
        std::snprintf(buf, sizeof buf, "; protected range 0x%X-0x%X", range->first, range->end - 1);
        s += buf;
        // The updater judges a row by the address just past it, so the row
        // holding the range's end would be sent and refused.
        if (range->end % (g.rowBytes / g.addressUnit) != 0)
            s += " (it ends inside a row: an updater sends that row and it is refused)";
    } else if (c.recordRangeStart != 0 && c.recordRangeLength != 0) {
        // Shown only when both start and length are non-zero, the same range --record-range asks
        // the device to keep.
        s += "; no protected range (this version sends no record to report it)";
    }
    return s;
}

// The wire's timing when it has one: "; 115200 baud, 1 stop bit, clock 2% fast".
std::string DescribeLine(const RunnerOptions& r) {
    // Without a baud rate there is nothing to describe, and the options this reports are refused
    // without --baud anyway.
    if (r.baud <= 0) return {};
    std::ostringstream s;
    s << "; " << r.baud << " baud, " << r.stopBits << " stop bit" << (r.stopBits == 1 ? "" : "s");
    // The sign becomes a word, so -1.5 prints "clock 1.5% slow".
    if (r.clockSkewPercent != 0)
        s << ", clock " << std::abs(r.clockSkewPercent) << "% " << (r.clockSkewPercent > 0 ? "fast" : "slow");
    if (r.answerAtChecksum) s << ", answers at the checksum";
    return s.str();
}

}  // namespace

// Runs in a fixed order: parse the options, read the expected image, create the report folder,
// start a runner per line, answer until stopped or hung up, stop every runner, then print
// summaries and write reports and checks.
int main(int argc, char** argv) {
    Options options;
    try {
        // Only UsageError is caught here; any other exception from parsing would leave main
        // uncaught.
        options = ParseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "torvane-bootsim: " << e.what() << "\n";
        return ExitUsage;
    }
    // --help is tested before --version, so with both only the help is printed.
    if (options.help) {
        std::cout << HelpText;
        return ExitOk;
    }
    if (options.version) {
        std::cout << torvane::VersionText("torvane-bootsim");
        return ExitOk;
    }
    // A file named on the command line is read before the device answers
    // anybody: finding out at the end would waste the whole run.
    std::optional<ExpectedImage> expected;
    try {
        // An ExpectationError is a problem with the command line's files, so it exits with
        // ExitUsage like a bad option.
        if (options.expectImage) expected = ReadExpectedImage(options);
    } catch (const ExpectationError& e) {
        std::cerr << "torvane-bootsim: " << e.option << ": " << e.what() << "\n";
        return ExitUsage;
    }
    std::error_code ec;
    // Made before any runner starts, for the same reason the image is read early. is_directory is
    // tested first because create_directories returns false for a folder that already exists.
    if (options.reportDir && !std::filesystem::is_directory(*options.reportDir, ec) &&
        !std::filesystem::create_directories(*options.reportDir, ec)) {
        std::cerr << "torvane-bootsim: --report: cannot create " << *options.reportDir << ": " << ec.message() << "\n";
        return ExitUsage;
    }

    try {
        // lines counts pseudo-terminals side by side; inTurn is whether each line has modules put
        // on one after another.
        const int lines = *options.modules;
        const bool inTurn = options.runner.modules > 1;
        // Caught from before the first COM name is mapped: a stop ends the
        // run the ordinary way, and the runners take their names away again.
        torvane::Interrupts& stopRequests = torvane::HostPlatform().interrupts();
        stopRequests.catchRequests();
        std::vector<std::unique_ptr<SimRunner>> runners;
        for (int k = 0; k < lines; ++k) {
            // Every line gets its own copy of the same configuration, faults and line options,
            // noise seed included.
            runners.push_back(std::make_unique<SimRunner>(options.config, options.runner));
            if (options.comIndexes.empty()) continue;
            // After ParseOptions there is one index per line whenever --com was given, so k is
            // always within range.
            const int com = options.comIndexes[static_cast<std::size_t>(k)];
            const std::string failure =
                runners.back()->mapPort(com, options.paced ? torvane::PortPacing::Paced : torvane::PortPacing::AsDevice);
            // Returning here destroys the runners made so far, and their destructors take away the
            // names already mapped.
            if (!failure.empty()) {
                std::cerr << "torvane-bootsim: cannot map COM" << com + 1 << ": " << failure << "\n";
                return ExitFailure;
            }
        }
        // Names a line in messages and its report folder.
        auto lineName = [&](std::size_t k) {
            return options.comIndexes.empty() ? "line-" + std::to_string(k + 1)
                                              : "COM" + std::to_string(options.comIndexes[k] + 1);
        };
        // "COM8 module 2: ", or nothing for a lone module that stays on.
        auto who = [&](std::size_t line, int module) {
            std::string s;
            if (lines > 1) s = lineName(line);
            if (inTurn) s += (s.empty() ? "" : " ") + std::string("module ") + std::to_string(module + 1);
            return s.empty() ? s : s + ": ";
        };

        // Standard output carries only device paths, one per line in line order, flushed at once
        // so that a reading process can open them before the summary or the run's end.
        for (const auto& runner : runners) std::cout << runner->devicePath() << "\n";
        std::cout.flush();
        // Every runner has the same configuration, so the first one's geometry describes them all.
        std::cerr << "torvane-bootsim: " << Describe(options.config, runners.front()->geometry());
        if (inTurn)
            std::cerr << "; " << options.runner.modules << " modules in turn, "
                      << options.runner.moduleChangeGap.count() << " ms apart";
        std::cerr << DescribeLine(options.runner);
        if (lines == 1 && !options.comIndexes.empty()) std::cerr << "; mapped as COM" << options.comIndexes.front() + 1;
        // With one line this follows "mapped as COMn" on the same phrase. --paced needs --com, so
        // that phrase has always been printed.
        if (options.paced) std::cerr << (lines == 1 ? " " : "; COM names ") << "paced as a UART at 115200 8N2";
        std::cerr << std::endl;
        if (lines > 1) {
            for (std::size_t k = 0; k < runners.size(); ++k)
                std::cerr << "torvane-bootsim: " << lineName(k) << ": " << runners[k]->devicePath() << "\n";
            std::cerr.flush();
        }

        // Started only after the paths and descriptions are out, so nothing answers before a
        // watcher knows where to look.
        for (const auto& runner : runners) runner->start();
        // Modules of each line announced as taken off and as put on, so that
        // whoever watches (an operator, a test) knows when the next one is there.
        std::vector<int> announcedOff(runners.size(), 0), announcedOn(runners.size(), 1);
        // Catches each line up with its counts, in the order things happened. With 2 put on and
        // attached, off is 1: module 1 is announced taken off, then module 2 put on. The test
        // announcedOff < announcedOn keeps a module from being announced off before it was
        // announced on.
        auto announceChanges = [&] {
            for (std::size_t k = 0; k < runners.size(); ++k) {
                const int on = runners[k]->modulesPutOn();
                const int off = runners[k]->attached() ? on - 1 : on;
                while (announcedOff[k] < off || announcedOn[k] < on) {
                    if (announcedOff[k] < off && announcedOff[k] < announcedOn[k]) {
                        std::cerr << "torvane-bootsim: " << who(k, announcedOff[k]++)
                                  << "programmed, taken off; the next is put on "
                                  << options.runner.moduleChangeGap.count() << " ms later" << std::endl;
                    } else {
                        std::cerr << "torvane-bootsim: " << who(k, announcedOn[k]++) << "put on, blank" << std::endl;
                    }
                }
            }
        };
        // Until told to stop, or until every line has hung up as told.
        for (;;) {
            // Waits on the first line not yet hung up. waitForHangUp returns early when that
            // happens, so the loop moves to the next open line and ends when every line has hung
            // up or a stop is requested.
            const auto open = std::find_if(runners.begin(), runners.end(), [](const auto& r) { return !r->hungUp(); });
            if (stopRequests.requested() || open == runners.end()) break;
            (*open)->waitForHangUp(StopPoll);
            if (inTurn) announceChanges();
        }
        // Every runner is stopped before anything is reported, so no module changes while its
        // summary, report or check is made; the device state stays readable after stop().
        for (const auto& runner : runners) runner->stop();
        // Announces any module change from the last poll, so the announcements agree with the
        // summaries that follow.
        if (inTurn) announceChanges();

        bool allHold = true;
        for (std::size_t k = 0; k < runners.size(); ++k) {
            const SimRunner& runner = *runners[k];
            const int count = runner.modulesPutOn();
            // A hang-up is put on the last module put on, the one on the line when the fault
            // closed it.
            if (runner.hungUp())
                std::cerr << "torvane-bootsim: " << who(k, count - 1) << "hung up the line as told" << std::endl;
            // Summaries of each module come first, each prefixed by who, then the line's own
            // summary, which covers whatever module was on the line.
            for (int m = 0; m < count; ++m)
                for (const std::string& line : runner.summary(m))
                    std::cerr << "torvane-bootsim: " << who(k, m) << line << "\n";
            for (const std::string& line : runner.lineSummary())
                std::cerr << "torvane-bootsim: " << (lines > 1 ? lineName(k) + ": " : std::string()) << line << "\n";
            // A stop or hang-up can end the run before every module of --next-module was put on,
            // and this reports how many were.
            if (count < options.runner.modules)
                std::cerr << "torvane-bootsim: " << (lines > 1 ? lineName(k) + ": " : std::string()) << "only " << count
                          << " of " << options.runner.modules << " modules were put on\n";
        }
        std::cerr.flush();

        // Report folders are DIR, DIR/COM8 with several lines, and DIR/COM8/module-2 (or
        // DIR/module-2 on one line) with modules in turn. A writeReport failure throws into the
        // handler below and exits with ExitFailure.
        for (std::size_t k = 0; k < runners.size(); ++k) {
            const SimRunner& runner = *runners[k];
            for (int m = 0; m < runner.modulesPutOn(); ++m) {
                if (options.reportDir) {
                    std::filesystem::path dir = *options.reportDir;
                    if (lines > 1) dir /= lineName(k);
                    if (inTurn) dir /= "module-" + std::to_string(m + 1);
                    runner.writeReport(dir, m);
                }
                // A module that fails the check does not stop the loop: every module is still
                // reported and checked, and one failure is enough for exit status 1.
                if (expected && !ModuleHolds(runner.module(m), who(k, m), *expected))
                    allHold = false;
            }
        }
        return allHold ? ExitOk : ExitFailure;
    } catch (const std::exception& e) {
        // Reached from a runner that cannot be created (no line, a bad configuration), from a
        // failing report and from any other std::exception after parsing.
        std::cerr << "torvane-bootsim: " << e.what() << "\n";
        return ExitFailure;
    }
}
