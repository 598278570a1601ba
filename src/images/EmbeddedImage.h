#pragma once
// The compiled-in form of one firmware image, as the product packer emits it.

#include <cstdint>
#include <span>

namespace torvane {

// Whether bytes of an image are an image at all: one byte or none is not
// (the product fills the cells it leaves empty with one-byte placeholders).
constexpr bool HasImage(std::span<const std::uint8_t> data) { return data.size() > 1; }

// Static image data, read-only and shared by every run in the process; a run
// patches its own copy (see PatchableCopy). As the packer emits them, every
// view points at real bytes, an empty tail or EEPROM list's too.
struct EmbeddedImage {
    std::span<const std::uint8_t> data{};  // see HasImage
    std::span<const std::uint8_t> tail{};
    std::span<const std::uint8_t> eeprom{};
    std::uint8_t plain = 0;            // nonzero: stored unscrambled
    std::uint8_t hardwareCode = 0;     // codes the image was built for
    std::uint8_t preparationCode = 0;
};

// One image the product names for a cell of the image table.
struct ProductCell {
    std::uint8_t row;   // board hardware code
    std::uint8_t slot;  // image slot
    const EmbeddedImage* image;
};

}  // namespace torvane
