/*
 * Searches a byte block for a pattern, either byte for byte or through a 256-entry fold table that
 * maps data bytes to the pattern's upper-cased bytes. The constructor records up to two data bytes
 * for the pattern's first byte and two for its last. find filters candidate starts on those bytes,
 * 32 or 16 at a time with AVX2 or SSE2 on x86; AVX2 is chosen by a CPU check made once. Each
 * survivor goes to matchesAt for the full compare, and starts that fill no whole vector step are
 * left to the scalar loop.
 */
#include "shared/search/pattern_finder.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TW_X86 1
#endif

namespace tw::search {
namespace {

// The (at most two) bytes that fold to `p`.
void Preimages(std::uint8_t p, const std::array<std::uint8_t, 256>* fold, std::uint8_t (&out)[2]) {
    // Without a fold table only `p` itself matches. With one, the scan keeps the first two bytes b
    // whose fold is p, and a single one is doubled so that both slots are always filled.
    out[0] = out[1] = p;
    if (!fold) return;
    int n = 0;
    for (int b = 0; b < 256; ++b)
        if ((*fold)[static_cast<std::size_t>(b)] == p && n < 2) out[n++] = static_cast<std::uint8_t>(b);
    if (n == 1) out[1] = out[0];
}

}  // namespace

PatternFinder::PatternFinder(std::string pattern, const std::array<std::uint8_t, 256>* fold)
    : pattern_(std::move(pattern)), fold_(fold) {
    // An empty pattern leaves first_ and last_ at zero; find never looks at them, since it returns
    // npos when m is 0.
    if (pattern_.empty()) return;
    Preimages(static_cast<std::uint8_t>(pattern_.front()), fold_, first_);
    Preimages(static_cast<std::uint8_t>(pattern_.back()), fold_, last_);
}

PatternFinder::PatternFinder(const SearchRequest& r)
    : PatternFinder(r.Pattern, r.CaseSensitive ? nullptr : &FoldTable(r.Folding)) {}

bool PatternFinder::matchesAt(const std::uint8_t* at) const {
    const std::size_t m = pattern_.size();
    const auto* p = reinterpret_cast<const std::uint8_t*>(pattern_.data());
    // With folding, each data byte goes through the table before the compare, so a byte the table
    // maps to 'A' matches a pattern 'A'.
    if (!fold_) return std::memcmp(at, p, m) == 0;
    const auto& f = *fold_;
    for (std::size_t i = 0; i < m; ++i)
        if (f[at[i]] != p[i]) return false;
    return true;
}

std::size_t PatternFinder::findScalar(const std::uint8_t* data, std::size_t from, std::size_t last) const {
    const std::size_t m1 = pattern_.size() - 1;
    for (std::size_t i = from; i <= last; ++i) {
        // data[i + m1] stays inside the block because the caller bounds `last` by size - m.
        const std::uint8_t a = data[i], z = data[i + m1];
        if ((a == first_[0] || a == first_[1]) && (z == last_[0] || z == last_[1]) && matchesAt(data + i)) return i;
    }
    return npos;
}

#if TW_X86
namespace {

// Both scans look at the starts from `*at` up to `end` (exclusive), in vector steps, and return the
// first verified match or npos, leaving `*at` where they stopped.
using Verify = bool (*)(const PatternFinder&, const std::uint8_t*);

// The starts among the 32 from `k` whose first and last bytes fit the pattern's.
__attribute__((target("avx2"))) inline __m256i Candidates(const std::uint8_t* data, std::size_t k, std::size_t m1,
                                                          bool single, __m256i f0, __m256i f1, __m256i l0, __m256i l1) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + k));
    const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + k + m1));
    // When each slot pair holds one byte, the second pair of compares is skipped.
    if (single) return _mm256_and_si256(_mm256_cmpeq_epi8(a, f0), _mm256_cmpeq_epi8(z, l0));
    return _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, f0), _mm256_cmpeq_epi8(a, f1)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(z, l0), _mm256_cmpeq_epi8(z, l1)));
}

__attribute__((target("avx2"))) std::size_t ScanAvx2(const std::uint8_t* data, std::size_t* at, std::size_t end,
                                                     std::size_t m1, const std::uint8_t* f, const std::uint8_t* l,
                                                     const PatternFinder& self, Verify verify) {
    const __m256i f0 = _mm256_set1_epi8(static_cast<char>(f[0])), f1 = _mm256_set1_epi8(static_cast<char>(f[1]));
    const __m256i l0 = _mm256_set1_epi8(static_cast<char>(l[0])), l1 = _mm256_set1_epi8(static_cast<char>(l[1]));
    const bool single = f[0] == f[1] && l[0] == l[1];
    std::size_t& i = *at;
    for (; i < end; i += 32) {
        // Two steps at a time while no candidate turns up (the usual case).
        if (i + 32 < end) {
            const __m256i c0 = Candidates(data, i, m1, single, f0, f1, l0, l1);
            const __m256i c1 = Candidates(data, i + 32, m1, single, f0, f1, l0, l1);
            // testz on the OR of both masks is true only when neither 32-byte step has a
            // candidate, so both steps are passed over at once.
            if (_mm256_testz_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c0, c1))) {
                i += 32;
                continue;
            }
        }
        auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(Candidates(data, i, m1, single, f0, f1, l0, l1)));
        while (bits) {
            // Candidates are verified lowest bit first, so the returned start is the smallest
            // match in the step; bits &= bits - 1 clears that bit.
            const int j = __builtin_ctz(bits);
            if (verify(self, data + i + static_cast<std::size_t>(j))) return i + static_cast<std::size_t>(j);
            bits &= bits - 1;
        }
    }
    return PatternFinder::npos;
}

std::size_t ScanSse2(const std::uint8_t* data, std::size_t* at, std::size_t end, std::size_t m1,
                     const std::uint8_t* f, const std::uint8_t* l, const PatternFinder& self, Verify verify) {
    const __m128i f0 = _mm_set1_epi8(static_cast<char>(f[0])), f1 = _mm_set1_epi8(static_cast<char>(f[1]));
    const __m128i l0 = _mm_set1_epi8(static_cast<char>(l[0])), l1 = _mm_set1_epi8(static_cast<char>(l[1]));
    for (std::size_t& i = *at; i < end; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + m1));
        const __m128i ma = _mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1));
        const __m128i mz = _mm_or_si128(_mm_cmpeq_epi8(z, l0), _mm_cmpeq_epi8(z, l1));
        auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(ma, mz)));
        while (bits) {
            const int j = __builtin_ctz(bits);
            if (verify(self, data + i + static_cast<std::size_t>(j))) return i + static_cast<std::size_t>(j);
            bits &= bits - 1;
        }
    }
    return PatternFinder::npos;
}

// Evaluated once, when this namespace-scope constant is initialised.
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

}  // namespace
#endif

std::size_t PatternFinder::find(const std::uint8_t* data, std::size_t size, std::size_t from) const {
    const std::size_t m = pattern_.size();
    // No result for an empty pattern, a block shorter than the pattern, or a `from` beyond the
    // last possible start.
    if (m == 0 || size < m || from > size - m) return npos;
    const std::size_t last = size - m;  // the last possible start
    std::size_t i = from;
#if TW_X86
    // A vector step takes `width` starts and reads up to start + m - 1 + width - 1.
    const Verify verify = [](const PatternFinder& self, const std::uint8_t* at) { return self.matchesAt(at); };
    const std::size_t starts = last - i + 1;
    const std::size_t width = kHaveAvx2 ? 32 : 16;
    if (starts >= width) {
        // Only whole vector steps are taken. With size 100, m 4 and from 0 there are 97 starts, so
        // AVX2 covers starts 0..95 (end 96) and its last load reads up to byte 95 + 3 = 98, inside
        // the block; start 96 goes to the scalar loop.
        const std::size_t end = i + (starts / width) * width;
        const std::size_t r = kHaveAvx2 ? ScanAvx2(data, &i, end, m - 1, first_, last_, *this, verify)
                                        : ScanSse2(data, &i, end, m - 1, first_, last_, *this, verify);
        if (r != npos) return r;
    }
#endif
    // When the vector scan finds nothing it leaves i at end, so the scalar loop takes only the
    // remaining starts.
    if (i > last) return npos;
    return findScalar(data, i, last);
}

}  // namespace tw::search
