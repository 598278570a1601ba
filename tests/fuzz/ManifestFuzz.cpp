// The packer's manifest, with one HEX file of the fuzzer's own beside the
// product's files: everything before the first NUL byte is the manifest,
// everything after it f.hex. Bad input must end in the packer's own error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/mkimage/ProductPacker.h"

using namespace torvane::mkimage;

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The product's image files, read once.
const std::map<std::string, std::string>& ProductFiles() {
    static const std::map<std::string, std::string> files = [] {
        std::map<std::string, std::string> m;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TORVANE_SOURCE_DIR) / "product" / "images"))
            if (e.is_regular_file()) m[e.path().filename().string()] = ReadText(e.path());
        return m;
    }();
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::string_view manifest = input.substr(0, split);
    const std::string hex(split == std::string_view::npos ? std::string_view{} : input.substr(split + 1));
    const auto read = [&hex](const std::string& name, const std::string& from, int line) -> std::string {
        if (name == "f.hex") return hex;
        const auto& files = ProductFiles();
        if (const auto it = files.find(name); it != files.end()) return it->second;
        throw PackError(from, line, "cannot read " + name);
    };
    try {
        Product p;
        ParseManifest(p, manifest, "images/manifest.txt", read);
        p.scramble = {0xA7, 1};
        GenerateSource(p);
    } catch (const PackError&) {
        // a clear error is the right answer to bad input
    }
    return 0;
}
