// torvane-cli ports and images, run as a user runs them.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "TempConfigDir.h"
#include "platform/posix/PortMap.h"
#include "platform/posix/PseudoTerminal.h"
#include "shell/ProductIdentity.h"

namespace {

using torvane::test::Result;
using torvane::test::RunProgram;

Result Cli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TORVANE_CLI);
    return RunProgram(arguments);
}

// Every carried image, the ones the version dialog leaves out included.
TEST(ShellCommands, ImagesListsEveryCarriedImage) {
    const Result r = Cli({"images"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.starts_with("slot  chips")) << r.out;
    auto id = torvane::ProductIdentity();
    if (id && *id == "KBV 7E 02.10.04.01") {
        EXPECT_NE(r.out.find("\n6     33FJ64, 24HJ64  any        27 (0x1A), 0x84"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n9     18F26k80        any"), std::string::npos) << r.out;
    }
    EXPECT_EQ(Cli({"images", "extra"}).exitCode, 2);
}

TEST(ShellCommands, PortsListsAMappedPseudoTerminal) {
    torvane::test::TempConfigDir config;  // inherited by the command
    const auto sys = config.path() / "sys";
    std::filesystem::create_directories(sys / "class" / "tty");
    const std::vector<std::string> roots{"--sysfs", sys.string(), "--dev", (config.path() / "dev").string()};
    const auto ports = [&](std::vector<std::string> options) {
        options.insert(options.begin(), "ports");
        options.insert(options.end(), roots.begin(), roots.end());
        return Cli(options);
    };
    EXPECT_EQ(ports({}).out, "No serial ports found.\n");

    torvane::posix::PseudoTerminal pty;
    ASSERT_EQ(torvane::posix::MapPort(6, pty.devicePath()), "");
    const std::string device = std::filesystem::weakly_canonical(pty.devicePath()).string();
    const Result r = ports({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "COM7  Pseudo-terminal " + device + " (COM7)  " + device + "\n");
    EXPECT_EQ(Cli({"ports", "--sysfs"}).exitCode, 2);

    const auto listed = nlohmann::json::parse(ports({"--json"}).out);
    EXPECT_EQ(listed, nlohmann::json::array({{{"port", "COM7"},
                                               {"friendly_name", "Pseudo-terminal " + device + " (COM7)"},
                                               {"device", device}}}));
}

// The JSON listing names the same images with the same facts as the text.
TEST(ShellCommands, ImagesJsonHoldsWhatEachLineSays) {
    const Result text = Cli({"images"});
    const Result json = Cli({"images", "--json"});
    ASSERT_EQ(json.exitCode, 0);
    const auto images = nlohmann::json::parse(json.out);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.out.substr(at, end - at));
    ASSERT_EQ(images.size() + 1, lines.size());  // the heading
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& v = images[i];
        char codes[64];
        std::snprintf(codes, sizeof codes, " (0x%02X), 0x%02X", v["hardware_code"].get<int>(),
                      v["preparation_code"].get<int>());
        const std::string& line = lines[i + 1];
        EXPECT_TRUE(line.starts_with(std::to_string(v["slot"].get<int>()) + " ")) << line;
        for (const std::string& part : {v["chips"].get<std::string>(), v["board"].get<std::string>() + codes,
                                       std::to_string(v["size"].get<int>()) + " bytes"})
            EXPECT_NE(line.find(part), std::string::npos) << part << " in: " << line;
    }
}

// info names each image's board by name and code, as images does: boards
// without a name of their own share one, and only the code tells them apart.
TEST(ShellCommands, InfoShowsEachBoardsCodeBesideItsName) {
    const Result info = Cli({"info"});
    ASSERT_EQ(info.exitCode, 0);
    const auto images = nlohmann::json::parse(Cli({"images", "--json"}).out);
    for (const auto& v : images) {
        char line[160];
        std::snprintf(line, sizeof line, "\n  row %3d slot %d: %6d bytes, ", v["board_row"].get<int>(),
                      v["slot"].get<int>(), v["size"].get<int>());
        char codes[64];
        std::snprintf(codes, sizeof codes, " (0x%02X), preparation 0x%02X\n", v["hardware_code"].get<int>(),
                      v["preparation_code"].get<int>());
        const std::size_t at = info.out.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in:\n" << info.out;
        const std::string cell = info.out.substr(at + 1, info.out.find('\n', at + 1) - at);
        EXPECT_TRUE(cell.ends_with(", board " + v["board"].get<std::string>() + codes)) << cell;
    }
}

// Every command refuses what it does not know, names a missing value and
// answers --help (and "/?", as Windows programs do).
TEST(ShellCommands, EveryCommandParsesItsArgumentsAlike) {
    const Result help = Cli({"/?"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: torvane-cli <command>"), std::string::npos) << help.out;
    for (const char* command : {"update", "info", "ports", "images"}) {
        EXPECT_EQ(Cli({command, "--help"}).exitCode, 0) << command;
        EXPECT_EQ(Cli({command, "/?"}).exitCode, 0) << command;
        EXPECT_EQ(Cli({command, "--bogus"}).exitCode, 2) << command;
        EXPECT_EQ(Cli({command, "stray"}).exitCode, 2) << command;
    }
    const std::vector<std::vector<std::string>> missing = {
        {"update", "--port"}, {"update", "--port", "--trace"}, {"update", "--log"}, {"ports", "--dev"}};
    for (const auto& arguments : missing) {
        const std::string& option = arguments[1];  // the one without its value
        const Result r = Cli(arguments);
        EXPECT_EQ(r.exitCode, 2) << option;
        EXPECT_NE(r.err.find(" needs a value"), std::string::npos) << option << ": " << r.err;
        EXPECT_NE(r.err.find(option), std::string::npos) << option << ": " << r.err;
    }
}

// --version on both programs: the program, the release CMake sets and the product.
TEST(ShellCommands, VersionNamesTheProgramReleaseAndProduct) {
    for (const std::string program : {TORVANE_CLI, TORVANE_BOOTSIM}) {
        const Result r = RunProgram({program, "--version"});
        const std::string& out = r.out;
        EXPECT_EQ(r.exitCode, 0) << program;
        const std::string name = std::filesystem::path(program).filename().string();
        EXPECT_TRUE(out.starts_with(name + " " TORVANE_PROJECT_VERSION "\n")) << out;
        const auto id = torvane::ProductIdentity();
        EXPECT_NE(out.find(id ? "product identity \"" + std::string(*id) + "\"" : "no product identity"), std::string::npos) << out;
    }
}

}  // namespace

namespace {

// A file the simulator is given is checked before it prints its device, so a
// typing error stops it at once instead of after the whole run.
TEST(Simulator, StopsAtStartOnAFileItCannotUse) {
    torvane::test::TempConfigDir config;
    const auto blocker = config.path() / "file";
    std::ofstream(blocker) << "x";
    // A HEX file without a tail beside it, and tails that are no tail.
    const std::string product = std::string(TORVANE_SOURCE_DIR) + "/product/images/";
    const std::string alone = (config.path() / "alone.hex").string();
    std::filesystem::copy_file(product + "kbv7e-26k80.hex", alone);
    const std::string notBytes = (config.path() / "words.tail").string();
    std::ofstream(notBytes) << "# the tail\n90 EF jump\n";
    const std::string longTail = (config.path() / "long.tail").string();
    {
        std::ofstream out(longTail);
        for (int i = 0; i < 65; ++i) out << "00 ";  // a PIC18 row is 64 bytes
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string option;  // the one the message names
        std::string says;    // part of the message
    };
    const std::vector<Case> cases = {
        {{"--expect-image", (config.path() / "missing.hex").string()}, "--expect-image", "cannot read"},
        {{"--expect-image", config.path().string()}, "--expect-image", "cannot read"},
        {{"--report", (blocker / "report").string()}, "--report", "cannot create"},
        {{"--expect-image", alone}, "--expect-image", "--expect-tail FILE"},
        {{"--chip", "72", "--expect-image", alone, "--expect-tail", (config.path() / "missing.tail").string()},
         "--expect-tail", "cannot read"},
        {{"--chip", "72", "--expect-image", alone, "--expect-tail", notBytes},
         "--expect-tail",
         ":2: not a byte: 'jump'"},
        {{"--chip", "72", "--expect-image", alone, "--expect-tail", longTail},
         "--expect-tail",
         "65 bytes, more than a 64-byte row"},
        {{"--expect-tail", product + "kbv7e-26k80.tail"}, "--expect-tail", "goes with --expect-image"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{TORVANE_BOOTSIM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Result r = RunProgram(arguments);
        const std::string what = testing::PrintToString(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << what;
        EXPECT_TRUE(r.err.starts_with("torvane-bootsim: " + c.option)) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ((r.out + r.err).find("/dev/"), std::string::npos) << r.out;  // no device was offered
    }
}

// A fault written wrongly stops the simulator at once with a usage error that
// names the option, before it offers a device a run could be wasted on.
TEST(Simulator, RefusesAFaultItCannotRead) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"--stray", "0"},         {"--stray", "5+"},        {"--stray", "5=4"},        {"--stray", "5=ZZ"},
        {"--stray", "5,,6"},      {"--stray", "x+10"},      {"--stray", "5+10=4B+2"},  {"--jitter", "10"},
        {"--jitter", "50-10"},    {"--jitter", "1-2:x"},    {"--jitter", "-5-10"},     {"--late-204", "-1"},
        {"--late-204", "soon"},   {"--erase-noise", "5=4"}, {"--erase-noise", "5,,6"}, {"--erase-noise", "5+10"},
        {"--wake-late", "-1"},    {"--mute-block", "0x1000000"}, {"--lose-block-answer", "row"},
    };
    for (const auto& [option, value] : cases) {
        const Result r = RunProgram({TORVANE_BOOTSIM, option, value});
        EXPECT_EQ(r.exitCode, 2) << option << " " << value << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(std::string("torvane-bootsim: ") + option)) << option << " " << value << ": " << r.err;
        EXPECT_EQ((r.out + r.err).find("/dev/"), std::string::npos) << r.out;
    }
}

}  // namespace
