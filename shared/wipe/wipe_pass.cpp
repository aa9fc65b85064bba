/*
 * Copies one pass's unit into output pieces of any size, and refills the unit from the stream
 * after each copy when the pass is random, so constant passes reuse their single fill.
 */
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <cstring>

namespace tw::wipe {

PassUnits::PassUnits(WipeStream& stream, int method, int pass, std::size_t unitBytes)
    : stream_(stream), method_(method), pass_(pass), unit_(unitBytes, 0) {
    random_ = stream_.FillWipeBuffer(method_, pass_, unit_);
}

void PassUnits::take(std::span<std::uint8_t> out) {
    // An empty unit would give n = 0 and loop forever on a non-empty span.
    if (unit_.empty()) return;
    while (!out.empty()) {
        const std::size_t n = std::min(out.size(), unit_.size());
        std::memcpy(out.data(), unit_.data(), n);
        out = out.subspan(n);
        if (random_) stream_.FillWipeBuffer(method_, pass_, unit_);
    }
}

}  // namespace tw::wipe
