// torvane-mkimage: packs the product configuration into C++ for the build.
//
//   torvane-mkimage --product DIR --out FILE [--identity TEXT | --no-identity]
//
// On bad product data it prints "file:line: message" and exits with 1, so the
// build stops at the line to fix. What it leaves out of a HEX file on purpose
// (configuration words and the like) it names on stderr as "file:line: note: ...".

#include <cstring>
#include <fstream>
#include <iostream>

#include "tools/mkimage/ProductPacker.h"

namespace {

constexpr const char* Usage = "usage: torvane-mkimage --product DIR --out FILE [--identity TEXT | --no-identity]\n";

// Printed only for --help, to standard output, after Usage, with exit 0; it repeats the manifest
// syntax and the checks the packer makes, so it should change when they do.
constexpr const char* Help =
    "\n"
    "Packs a product's firmware images and settings into the C++ source the\n"
    "updater is built with. A bad file stops it with \"file:line: message\" and\n"
    "exit 1, so that the build stops at the line to fix; what it leaves out of\n"
    "a HEX file on purpose (configuration words and the like) it names on\n"
    "standard error as \"file:line: note: ...\".\n"
    "\n"
    "  --product DIR    the product folder: identity.txt, scramble.conf,\n"
    "                   hardware-names.txt and images/manifest.txt with the\n"
    "                   files it names\n"
    "  --out FILE       the C++ source to write (replaced whole, or left as it was)\n"
    "  --identity TEXT  the product identity instead of identity.txt's\n"
    "  --no-identity    build without a product identity\n"
    "\n"
    "images/manifest.txt, one statement a line, # starts a comment:\n"
    "  image <name> <hex file> tail=<file> [eeprom=<file>] hardware=<code> preparation=<code> [plain]\n"
    "  cell <hardware code> <slot> <image name>\n"
    "for example:\n"
    "  image main-33fj64 main-33fj64.hex tail=main-33fj64.tail hardware=26 preparation=0x84\n"
    "  cell 0 6 main-33fj64\n"
    "An image's HEX file comes from the compiler (Intel HEX). hardware= and\n"
    "preparation= name the board and preparation the image is meant for; a\n"
    "scrambled image must carry these two codes inside the firmware, at bytes\n"
    "14/15 on PIC18 parts and 1024/1025 on dsPIC33/PIC24 parts, where the update\n"
    "reads them. Only cells 0 6 and 0 7 take a plain image (cell 0 7 as meant for\n"
    "every board: hardware=0 preparation=0).\n"
    "\n"
    "It refuses, naming the line: HEX records that put different bytes at one\n"
    "address, data past the slot's flash or where the boot loader and its final\n"
    "block lie, a file of the other chip family, header codes other than those\n"
    "declared, and a plain image in a cell that stores images scrambled.\n"
    "\n"
    "exit codes:\n"
    "   0  the source was written\n"
    "   1  bad product data, or the source could not be written\n"
    "   2  usage error\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace torvane::mkimage;
    std::string productDir, outFile;
    // Outer empty means no override, so identity.txt's value stands; an outer value holding an
    // empty inner one is --no-identity; otherwise the text given. A later flag overwrites an
    // earlier one.
    std::optional<std::optional<std::string>> identity;  // outer: override given
    // Any argument that is not a known flag ends the run with exit 2, after Usage goes to stderr.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag that needs a value matches only when another argument follows it, so "--out" as
        // the last argument falls to the final else and is a usage error.
        if (a == "--product" && i + 1 < argc) productDir = argv[++i];
        else if (a == "--out" && i + 1 < argc) outFile = argv[++i];
        else if (a == "--identity" && i + 1 < argc) identity = std::optional<std::string>(argv[++i]);
        else if (a == "--no-identity") identity = std::optional<std::string>();
        else if (a == "--help" || a == "-h") {
            std::cout << Usage << Help;
            return 0;
        } else {
            std::cerr << Usage << "'torvane-mkimage --help' says more.\n";
            return 2;
        }
    }
    // Checked after the loop, so the flags may come in any order.
    if (productDir.empty() || outFile.empty()) {
        std::cerr << "torvane-mkimage: --product and --out are required\n";
        return 2;
    }
    try {
        // LoadProduct reports bad data by throwing PackError. The notes are printed before
        // GenerateSource runs, so they reach the log even when generation throws.
        Product p = LoadProduct(productDir);
        for (const auto& note : p.notes) std::cerr << note << "\n";
        // Applied after loading, so it replaces whatever identity.txt gave, including with no
        // identity at all.
        if (identity) p.identity = *identity;
        const std::string source = GenerateSource(p);
        // The source goes to FILE.tmp first and is then renamed over FILE, so FILE is either
        // replaced whole or left as it was.
        const std::string tmp = outFile + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << source;
            // A stream that failed to open or to write also fails here, so this one check covers
            // both cases.
            if (!out.flush()) {
                std::cerr << "torvane-mkimage: cannot write " << tmp << "\n";
                return 1;
            }
        }
        // errno is read straight after the failed rename, before any other call can change it.
        if (std::rename(tmp.c_str(), outFile.c_str()) != 0) {
            std::cerr << "torvane-mkimage: cannot write " << outFile << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    } catch (const PackError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
