// Finds a pattern in blocks of bytes, exactly or through an upper-casing table, as fast as the
// memory allows: sixteen (or thirty-two) candidate positions at a time are filtered on the
// pattern's first and last byte, and only the rare survivors are compared in full.
#pragma once

#include "shared/search/search_request.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tw::search {

class PatternFinder {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    PatternFinder() = default;
    // `pattern` is already upper-cased when `fold` is given; a data byte b then matches pattern
    // byte p when fold[b] == p.
    PatternFinder(std::string pattern, const std::array<std::uint8_t, 256>* fold);
    // The request's Pattern, folded as the request says.
    explicit PatternFinder(const SearchRequest& request);

    std::size_t size() const { return pattern_.size(); }
    // Position of the first occurrence that starts at or after `from` and lies wholly inside
    // data[0, size); npos when there is none.
    std::size_t find(const std::uint8_t* data, std::size_t size, std::size_t from = 0) const;

private:
    bool matchesAt(const std::uint8_t* at) const;
    std::size_t findScalar(const std::uint8_t* data, std::size_t from, std::size_t last) const;

    std::string pattern_;
    const std::array<std::uint8_t, 256>* fold_ = nullptr;
    // The data bytes that match the first and the last pattern byte (each byte has at most two:
    // itself and its lower-case form).
    std::uint8_t first_[2] = {0, 0};
    std::uint8_t last_[2] = {0, 0};
};

}  // namespace tw::search
