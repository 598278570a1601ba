#pragma once
// Plain-text tables for the terminal: columns padded to their widest cell,
// two blanks between them, the last column unpadded.

#include <string>
#include <vector>

namespace torvane::cli {

// One line per row, each ending in a line break.
std::string AlignedColumns(const std::vector<std::vector<std::string>>& rows);

}  // namespace torvane::cli
