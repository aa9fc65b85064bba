// The one hex dump row of the FAT module's text outputs (system sector view, cluster print): the
// offset in `digits` upper-case hex digits, two blanks, each byte as two hex digits and a blank,
// one more blank, then the bytes as characters ("." below 32 and above 126). A row of fewer than
// 16 bytes keeps the text column where a full row has it. Built on the cluster panel's row texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tw::fat {

std::string HexDumpRow(std::uint64_t offset, int digits, std::span<const std::uint8_t> bytes);

}  // namespace tw::fat
