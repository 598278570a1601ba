/*
 * Fills and reads an updater's image table. BuildImageTable empties every cell's data, wires each
 * product cell to the compiled-in bytes, or to this catalogue's patched copy of them, and marks
 * row-0 images pending; SelectImage then copies one cell into the active image, and
 * MarkImageProgrammed counts it off. PatchableCopy keeps copies keyed by the shared bytes' address
 * and repoints every table and active view that started there, so later lookups and each rebuild
 * keep the patches.
 */
#include "images/ImageTable.h"

#include "images/ProductData.h"
#include "images/Scramble.h"

namespace torvane {

namespace {

// `bytes` seen in the catalogue's copy when one of its runs has patched them.
std::span<const std::uint8_t> Resolved(const ImageCatalog& catalog, std::span<const std::uint8_t> bytes) {
    // Matched by start address only; the result keeps the view's own length, and PatchableCopy
    // grows a copy before it hands out a longer view of it.
    for (const auto& p : catalog.patched)
        if (p.source == bytes.data()) return {p.bytes.data(), bytes.size()};
    return bytes;
}

void Wire(const ImageCatalog& catalog, ImageDescriptor& d, const EmbeddedImage& image, bool takePlain, bool takeCodes) {
    d.tail = Resolved(catalog, image.tail);
    d.data = Resolved(catalog, image.data);
    d.eeprom = Resolved(catalog, image.eeprom);
    // Plain flag and codes are taken only where the caller asks, row 0 under the slot's rule;
    // elsewhere they are zero, so ReadImageCodes reads the scrambled header.
    d.plain = takePlain ? image.plain : 0;
    d.hardwareCode = takeCodes ? image.hardwareCode : 0;
    d.preparationCode = takeCodes ? image.preparationCode : 0;
}

void CopyToActive(ActiveImage& a, const ImageDescriptor& d) {
    a.data = d.data;
    a.eeprom = d.eeprom;
    a.tail = d.tail;
    a.plain = d.plain;
    a.hardwareCode = d.hardwareCode;
    a.preparationCode = d.preparationCode;
}

// Every view of the table and of the active image that starts at `from` starts
// at `to` instead, as long as it was.
void Repoint(ImageCatalog& catalog, const std::uint8_t* from, const std::uint8_t* to) {
    const auto move = [&](std::span<const std::uint8_t>& v) {
        if (v.data() == from) v = {to, v.size()};
    };
    for (auto& row : *catalog.table)
        for (auto& d : row) {
            move(d.data);
            move(d.tail);
            move(d.eeprom);
        }
    move(catalog.active.data);
    move(catalog.active.tail);
    move(catalog.active.eeprom);
}

}  // namespace

void BuildImageTable(ImageCatalog& catalog, std::span<const ProductCell> cells) {
    // Only the data views are emptied; a cell no product cell names keeps its old tail, EEPROM
    // list and codes, but HasImage(data) shows it empty.
    for (auto& row : *catalog.table)
        for (auto& d : row) d.data = {};

    for (const auto& c : cells) {
        if (!IsWired({c.row, c.slot}) || c.image == nullptr) continue;
        const bool rowZero = c.row == 0;
        const SlotRule rule = RuleOfSlot(c.slot);
        Wire(catalog, catalog.cell(c.row, c.slot), *c.image, rowZero && rule.fallbackTakesPlain,
             rowZero && rule.fallbackTakesCodes);
        // The image of the shared source cell is wired a second time into SharedCell, without
        // plain flag or codes.
        if (c.row == SharedCellSource.row && c.slot == SharedCellSource.slot)
            Wire(catalog, catalog.cell(SharedCell.row, SharedCell.slot), *c.image, false, false);
    }
    MarkPendingImages(catalog);
}

void BuildImageTable(ImageCatalog& catalog) { BuildImageTable(catalog, product::Cells()); }

std::uint8_t MarkPendingImages(ImageCatalog& catalog) {
    catalog.pendingCount = 0;
    for (int slot = 0; slot < SelectableSlots; ++slot) {
        auto& d = catalog.cell(0, slot);
        d.pending = PendingNone;
        // Only row-0 slots below SelectableSlots count; an image of 11 bytes or more is pending, a
        // smaller or empty one PendingNone.
        if (d.data.size() >= MinPendingSize) {
            d.pending = PendingYes;
            ++catalog.pendingCount;
        }
    }
    for (const auto& rule : SlotRules) catalog.cell(0, rule.slot).repeatAction = rule.repeat;
    return catalog.pendingCount;
}

ImageSlot SelectImage(ImageCatalog& catalog, std::uint8_t chipCode, std::uint8_t hardwareCode) {
    const ImageSlot slot = SlotForChip(chipCode);
    // The table has no row for hardware code 255; such a board gets the
    // slot's fallback image rather than a read past the table.
    catalog.hardwareCodeOutOfTable = hardwareCode >= ImageRows;
    const int row = catalog.hardwareCodeOutOfTable ? 0 : hardwareCode;
    CopyToActive(catalog.active, catalog.cell(row, slot));
    // A board cell with no image (one byte or none) falls back to row 0 of the same slot, which
    // may itself be empty.
    if (!HasImage(catalog.active.data)) CopyToActive(catalog.active, catalog.cell(0, slot));
    return slot;
}

std::uint8_t ImagePending(const ImageCatalog& catalog, ImageSlot slot) {
    return (*catalog.table)[0][slot].pending;
}

std::uint8_t RepeatAction(const ImageCatalog& catalog, ImageSlot slot) {
    return (*catalog.table)[0][slot].repeatAction;
}

void MarkImageProgrammed(ImageCatalog& catalog, ImageSlot slot) {
    auto& d = catalog.cell(0, slot);
    // Marking a slot twice, or one never pending, leaves the count alone, so each pending slot
    // lowers it once.
    if (d.pending == PendingYes) --catalog.pendingCount;
    d.pending = PendingDone;
}

std::uint8_t PendingCount(const ImageCatalog& catalog) { return catalog.pendingCount; }

std::span<std::uint8_t> PatchableCopy(ImageCatalog& catalog, std::span<const std::uint8_t> bytes) {
    const std::size_t count = bytes.size();
    for (auto& p : catalog.patched) {
        // A view may start at the shared bytes or at a copy already made; either finds the same
        // entry, so the copy is reused.
        if (p.source != bytes.data() && p.bytes.data() != bytes.data()) continue;
        if (p.bytes.size() < count) {
            // A longer view of the same bytes: extend the copy, keeping what was patched.
            std::vector<std::uint8_t> longer(p.bytes);
            longer.insert(longer.end(), p.source + p.bytes.size(), p.source + count);
            const std::uint8_t* old = p.bytes.data();
            p.bytes = std::move(longer);
            // The vector now owns a new buffer, so views into the old copy are moved to it.
            Repoint(catalog, old, p.bytes.data());
        }
        Repoint(catalog, p.source, p.bytes.data());  // whatever was pointed at the shared bytes since
        return {p.bytes.data(), count};
    }
    auto& copy = catalog.patched.emplace_back(PatchedBytes{bytes.data(), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    // Example: a 40-byte view of shared bytes gets a 40-byte copy, and every cell or active view
    // starting at those bytes now reads the copy.
    Repoint(catalog, bytes.data(), copy.bytes.data());
    return {copy.bytes.data(), count};
}

std::string HardwareName(std::int32_t code) {
    if (code >= 1 && code < product::HardwareNameCount)
        return product::HardwareNames[static_cast<std::size_t>(code)];
    // Code 0, negative codes and codes from HardwareNameCount up all take code 2's name.
    return product::HardwareNames[2];
}

ImageCodes ReadHeaderCodes(ChipFamily family, std::span<const std::uint8_t> data) {
    const auto at = static_cast<std::size_t>(HeaderOffset(family));
    const std::uint8_t mask = ScrambleByte(0);
    return {static_cast<std::uint8_t>(data[at] ^ mask),
            static_cast<std::uint8_t>(data[at + 1] ^ mask)};
}

bool HoldsImageCodes(ChipFamily family, const ActiveImage& image) {
    // A non-plain image needs a real data pointer and the header's two code bytes within its
    // length.
    return image.plain != 0 ||
           (image.data.data() != nullptr && image.data.size() >= static_cast<std::size_t>(HeaderOffset(family)) + 2);
}

ImageCodes ReadImageCodes(ChipFamily family, const ActiveImage& image) {
    if (image.plain != 0) return {image.hardwareCode, image.preparationCode};
    return ReadHeaderCodes(family, image.data);
}

}  // namespace torvane
