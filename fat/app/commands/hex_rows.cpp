#include "fat/app/commands/hex_rows.h"

#include "fat/app/commands/cluster_rows.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tw::fat {

std::string HexDumpRow(std::uint64_t offset, int digits, std::span<const std::uint8_t> bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 16);
    std::array<std::uint8_t, 16> row{};
    std::copy_n(bytes.begin(), n, row.begin());
    // The panel's layout of a one-row "file" of n bytes: its file parts are the row's bytes.
    const ClusterRowLayout layout(16, 1, static_cast<std::uint32_t>(n));
    const ClusterRowText t = layout.rowText(0, row, n == 16);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%0*llX  ", digits, static_cast<unsigned long long>(offset));
    std::string out = prefix;
    out += t.hexFile;
    if (n == 16) out += t.hexSlack;  // the blank after the hex part
    else out.append(3 * (16 - n) + 1, ' ');
    out += t.textFile;
    return out;
}

}  // namespace tw::fat
