/*
 * Decodes mapping pairs into (length, LCN) runs and concatenates run lists. Each header byte gives
 * the widths of a length field (low nibble) and a signed offset field (high nibble). Each offset
 * is a delta from the previous run's LCN, and an offset width of 0 marks a sparse run.
 * DecodeDataRuns empties the output and then appends through AppendDecodedRuns.
 */
#include "ntfs/engine/data_runs.h"

namespace tw::ntfs {

void AppendDecodedRuns(const std::uint8_t* bytes, std::size_t len, tclusterruns& out) {
    std::size_t pos = 0;
    // Deltas are added in unsigned arithmetic: a hostile chain of deltas wraps instead of overflowing.
    std::uint64_t previousLcn = 0;
    while (pos < len) {
        const std::uint8_t h = bytes[pos];
        if (h == 0) break;
        const unsigned lw = h & 0x0F;
        const unsigned ow = h >> 4;
        if (lw > 8 || ow > 8) break;  // a wider field cannot be a 64-bit value: corrupt
        // The run spans bytes pos..pos+lw+ow, so the last one must be below len; header 0x21 at
        // pos 0 needs len of at least 4.
        if (pos + lw + ow >= len) break;
        ++pos;
        std::uint64_t length = 0;
        for (unsigned i = 0; i < lw; ++i) length |= std::uint64_t(bytes[pos + i]) << (8 * i);
        pos += lw;
        std::int64_t lcn = -1;
        if (ow != 0) {
            std::uint64_t delta = 0;
            for (unsigned i = 0; i < ow; ++i) delta |= std::uint64_t(bytes[pos + i]) << (8 * i);
            // Sign-extends a short negative delta: ow 1 with byte 0xFE gives -2.
            if (ow < 8 && (bytes[pos + ow - 1] & 0x80)) delta |= ~std::uint64_t(0) << (8 * ow);
            previousLcn += delta;
            lcn = static_cast<std::int64_t>(previousLcn);
            pos += ow;
        }
        out.push_back({static_cast<std::int64_t>(length), lcn});
    }
}

void DecodeDataRuns(const std::uint8_t* bytes, std::size_t len, tclusterruns& out) {
    out.clear();
    AppendDecodedRuns(bytes, len, out);
}

void DecodeDataRuns(const std::vector<std::uint8_t>& bytes, tclusterruns& out) {
    DecodeDataRuns(bytes.data(), bytes.size(), out);
}

void AppendRuns(const tclusterruns& source, tclusterruns& destination) {
    destination.insert(destination.end(), source.begin(), source.end());
}

}  // namespace tw::ntfs
