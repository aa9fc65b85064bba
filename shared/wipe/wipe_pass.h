// The data of one pass of a wipe method, unit by unit, as every wipe writes it: the unit is filled
// once for the pass and, when the fill is random, filled again after each unit written, so that
// each unit gets fresh keystream bytes and a replay from a saved state gives the same units at the
// same points (the verification of a final pass).
#pragma once

#include "shared/wipe/wipe_stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tw::wipe {

class PassUnits {
public:
    PassUnits(WipeStream& stream, int method, int pass, std::size_t unitBytes);

    bool random() const { return random_; }
    std::size_t unitBytes() const { return unit_.size(); }
    // The unit the next `take` gives.
    std::span<const std::uint8_t> unit() const { return unit_; }
    // Gives the next units into `out`, unit after unit; a piece shorter than a unit at the end
    // takes the unit's first bytes and counts as a whole unit.
    void take(std::span<std::uint8_t> out);

private:
    WipeStream& stream_;
    int method_, pass_;
    bool random_;
    std::vector<std::uint8_t> unit_;
};

}  // namespace tw::wipe
