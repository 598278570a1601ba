// torvane-cli: the updater without a window.

#include <iostream>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "platform/Platform.h"
#include "shell/ProgramVersion.h"

namespace {

// One subcommand: the word that picks it, its handler, which receives the arguments after that
// word, and its line in the usage text.
struct Command {
    const char* name;
    int (*run)(const torvane::cli::Args&);
    const char* summary;
};

// name, handler, one-line summary
constexpr Command Commands[] = {
    {"update", torvane::cli::RunUpdate, "wake the boot loader, program the image for the device, print the verdict"},
    {"info", torvane::cli::RunInfo, "the product identity, the front end this build shows and the images it carries"},
    {"ports", torvane::cli::RunPorts, "the serial ports present: COM name, friendly name and device"},
    {"images", torvane::cli::RunImages, "the version list of the carried images, as the version dialog shows it"},
};

void Usage(std::ostream& out) {
    out << "usage: torvane-cli <command> [options]\n\ncommands:\n";
    // Each name is padded with blanks to ten characters so the summaries start in one column;
    // every name listed here is shorter than ten.
    for (const auto& c : Commands) out << "  " << c.name << std::string(10 - std::string(c.name).size(), ' ') << c.summary << "\n";
    out << "\n'torvane-cli <command> --help' describes a command; 'update --help' lists its exit codes.\n"
           "'torvane-cli --version' names this release and the product it is built for.\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = torvane::HostPlatform().arguments(argc, argv);
    // With no command word the name stays empty, matches nothing and falls through to the usage
    // text on stderr, with no unknown-command line.
    const std::string name = args.size() > 1 ? args[1] : "";
    if (torvane::cli::IsHelpRequest(name) || name == "help") {
        Usage(std::cout);
        return 0;
    }
    if (name == "--version") {
        std::cout << torvane::VersionText("torvane-cli");
        return 0;
    }
    for (const auto& c : Commands)
        if (name == c.name) return c.run(torvane::cli::Args(args.begin() + 2, args.end()));
    if (!name.empty()) std::cerr << "torvane-cli: unknown command '" << name << "'\n\n";
    Usage(std::cerr);
    // An unknown or missing command prints the usage on stderr and ends with 2.
    return 2;
}
