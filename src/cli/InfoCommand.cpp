// torvane-cli info: what this build is and what it carries.

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "images/ImageTable.h"
#include "shell/ProductIdentity.h"
#include "ui/RunRecord.h"

namespace torvane::cli {

namespace {

// MainWindow breaks out of the switch to share the final return. A value the switch does not list
// gets the same name.
const char* FrontEndName(torvane::FrontEnd f) {
    switch (f) {
    case torvane::FrontEnd::UpgradeWindow: return "UpgradeWindow (START/STOP)";
    case torvane::FrontEnd::LoaderWindow: return "LoaderWindow (compact)";
    case torvane::FrontEnd::MainWindow: break;
    }
    return "MainWindow (full)";
}

}  // namespace

int RunInfo(const Args& args) {
    using namespace torvane;
    try {
        // An empty option list means any argument other than a help request throws UsageError.
        if (ParseArgs(args, {}).help) {
            std::cout << "usage: torvane-cli info\n\n"
                         "The product identity, the front end this build shows, its build stamp and\n"
                         "the images it carries, cell by cell.\n";
            return 0;
        }
    } catch (const UsageError& e) {
        return UsageFailure("info", e.what());
    }
    // Without an identity, "(none)" is printed. ChooseFrontEnd is handed the identity either way.
    const auto identity = ProductIdentity();
    std::cout << "Product identity: " << (identity ? "\"" + std::string(*identity) + "\"" : "(none)") << "\n"
              << "Front end:        " << FrontEndName(ChooseFrontEnd(identity)) << "\n"
              << "Built:            " << BuildDate() << " " << BuildTime() << "\n\n"
              << "Images carried (hardware code / slot):\n";
    ImageCatalog catalog;
    BuildImageTable(catalog);
    // Slots form the outer loop, so the listing is grouped by slot. Only the first SelectableSlots
    // slots are visited, and rows run from 0 to ImageRows - 1 within each.
    for (int slot = 0; slot < SelectableSlots; ++slot) {
        for (int row = 0; row < ImageRows; ++row) {
            const auto& d = catalog.cell(row, slot);
            // Cells without image data are skipped, so an empty cell prints nothing.
            if (!HasImage(d.data)) continue;
            // A plain image takes its codes from the catalog cell. Any other image has them read
            // from its data, by the family of its slot.
            const auto codes = d.plain ? ImageCodes{d.hardwareCode, d.preparationCode}
                                       : ReadHeaderCodes(FamilyOfSlot(slot), d.data);
            // The code beside the name, as `torvane-cli images` shows it: codes
            // without a name of their own share one.
            std::printf("  row %3d slot %d: %6zu bytes, tail %zu, EEPROM %zu, %s, board %s (%s), preparation %s\n",
                        row, slot, d.data.size(), d.tail.size(), d.eeprom.size(), d.plain ? "plain" : "scrambled",
                        HardwareName(codes.hardwareCode).c_str(), HexByte(codes.hardwareCode).c_str(),
                        HexByte(codes.preparationCode).c_str());
        }
    }
    // The count is converted to int before printing, so it always prints as digits.
    std::cout << "\nPending after a fresh build of the table: " << int(PendingCount(catalog)) << "\n";
    return 0;
}

}  // namespace torvane::cli
