/*
 * Lays rows out as aligned text in two passes: the first finds each column's widest cell across
 * rows of any length, the second pads each cell to it.
 */
#include "cli/TextTable.h"

#include <algorithm>

namespace torvane::cli {

namespace {

constexpr std::size_t ColumnGap = 2;

}  // namespace

std::string AlignedColumns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> width;
    for (const auto& row : rows) {
        if (width.size() < row.size()) width.resize(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            text += row[c];
            // A row's last cell gets no padding; e.g. a column 4 wide pads the cell "ab" with 2 +
            // 2 = 4 blanks.
            if (c + 1 < row.size()) text.append(width[c] - row[c].size() + ColumnGap, ' ');
        }
        text += '\n';
    }
    return text;
}

}  // namespace torvane::cli
