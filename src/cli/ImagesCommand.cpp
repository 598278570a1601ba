// torvane-cli images: the version list of the images this build carries.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/TextTable.h"
#include "formats/Json.h"
#include "images/ImageTable.h"
#include "images/VersionListing.h"
#include "ui/RunRecord.h"

namespace torvane::cli {

namespace {

// The text that --help prints. Its JSON key list must name the same keys RunImages writes, so
// renaming a key below means editing this text as well.
constexpr const char* ImagesHelp =
    "usage: torvane-cli images [--json]\n\n"
    "Lists every firmware image this build carries, one line each: the image\n"
    "slot and the chips that take it, the board it is chosen for (\"any\": every\n"
    "board without an image of its own), the board and preparation codes the\n"
    "update checks the module against, and its size. (The window's version list\n"
    "shows its own selection of them.)\n\n"
    "  --json   one JSON array of {slot, chips, board_row, hardware_code, board,\n"
    "           preparation_code, plain, size}\n";

}  // namespace

// Returns 0 on every path except a usage error, which returns whatever UsageFailure gives back.
int RunImages(const Args& args) {
    ParsedArgs parsed;
    try {
        // --json is the only option and takes no value. An unknown option, a stray argument, a
        // value given to --json or --json given twice all throw UsageError.
        parsed = ParseArgs(args, {{"--json", false}});
    } catch (const UsageError& e) {
        return UsageFailure("images", e.what());
    }
    // Help is answered before the catalog is built, so --help exits 0 without touching any image.
    if (parsed.help) {
        std::cout << ImagesHelp;
        return 0;
    }
    // The catalog starts empty. BuildImageTable has to fill it before CarriedImages reads it.
    ImageCatalog catalog;
    BuildImageTable(catalog);
    const std::vector<CarriedImage> images = CarriedImages(catalog);
    if (parsed.has("--json")) {
        JsonArray list;
        // One object per image. The codes go through int{} and the size through std::int64_t, so
        // each one reaches an integer overload of add.
        for (const CarriedImage& i : images)
            list.addRaw(JsonObject()
                            .add("slot", i.slot)
                            .add("chips", i.chips)
                            .add("board_row", i.boardRow)
                            .add("hardware_code", int{i.hardwareCode})
                            .add("board", i.board)
                            .add("preparation_code", int{i.preparationCode})
                            .add("plain", i.plain)
                            .add("size", static_cast<std::int64_t>(i.size))
                            .text());
        // The array is printed even when it holds no image, so a script always gets exactly one
        // line of JSON.
        std::cout << list.text() << "\n";
        return 0;
    }
    if (images.empty()) {
        std::cout << "This build carries no firmware image.\n";
        return 0;
    }
    // The header is the first row, so AlignedColumns sizes every column over it too. A boardRow of
    // 0 prints as "any", and ", plain" is appended only for plain images.
    std::vector<std::vector<std::string>> rows{{"slot", "chips", "for board", "board, preparation", "size"}};
    for (const CarriedImage& i : images)
        rows.push_back({std::to_string(i.slot), i.chips, i.boardRow == 0 ? "any" : std::to_string(i.boardRow),
                        i.board + " (" + HexByte(i.hardwareCode) + "), " + HexByte(i.preparationCode) + (i.plain ? ", plain" : ""),
                        std::to_string(i.size) + " bytes"});
    std::cout << AlignedColumns(rows);
    return 0;
}

}  // namespace torvane::cli
