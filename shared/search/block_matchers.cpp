#include "shared/search/block_matchers.h"

#include <algorithm>
#include <cstring>

namespace tw::search {

// ---- ClusterMatcher ----

ClusterMatcher::ClusterMatcher(const SearchRequest& r, std::uint32_t clusterBytes)
    : finder_(r), firstOnly_(r.FirstOnly), across_(r.Across), carry_(r.Carry()), clusterBytes_(clusterBytes) {
    tail_.reserve(carry_);
    // Upper-casing maps no byte to zero but zero itself, so the folded pattern tells.
    zerosNeverMatch_ = !r.Pattern.empty() && r.Pattern.find('\0') == std::string::npos;
}

std::uint8_t* ClusterMatcher::area(std::size_t count) {
    // The area starts on a page boundary with room for the tail in front: reads into aligned
    // memory are copied out of the page cache much faster.
    constexpr std::size_t kAlign = 4096;
    const std::size_t need = kAlign + carry_ + count * clusterBytes_ + kAlign;
    if (buffer_.size() < need) buffer_.resize(need);
    const auto base = reinterpret_cast<std::uintptr_t>(buffer_.data()) + carry_;
    areaStart_ = static_cast<std::size_t>((base + kAlign - 1) / kAlign * kAlign - reinterpret_cast<std::uintptr_t>(buffer_.data()));
    return buffer_.data() + areaStart_;
}

bool ClusterMatcher::match(std::size_t k, std::size_t blockBytes, const std::function<bool(const ClusterHit&)>& hit) {
    std::uint8_t* block = buffer_.data() + areaStart_ + k * clusterBytes_;
    // The text is the tail and the block, side by side: the tail goes in front of the block (into
    // the headroom, or over the end of the block before it, which is done with).
    std::memcpy(block - tailLen_, tail_.data(), tailLen_);
    const std::uint8_t* text = block - tailLen_;
    const std::size_t textLen = tailLen_ + blockBytes;
    bool found = false;
    std::size_t from = 0;
    for (;;) {
        const std::size_t q = finder_.find(text, textLen, from);
        if (q == PatternFinder::npos) break;
        found = true;
        ClusterHit h;
        if (q < tailLen_) {
            h.inPrevious = true;
            h.offset = clusterBytes_ - (tailLen_ - q);
        } else {
            h.offset = q - tailLen_;
        }
        if (!hit(h) || firstOnly_) break;
        from = q + finder_.size();
    }
    if ((found && firstOnly_) || !across_ || carry_ == 0) {
        tailLen_ = 0;
    } else {
        tailLen_ = std::min(carry_, blockBytes);
        tail_.assign(block + blockBytes - tailLen_, block + blockBytes);
    }
    return found;
}

bool ClusterMatcher::noMatchIn(std::size_t count) {
    if (count == 0) return true;
    std::uint8_t* first = buffer_.data() + areaStart_;
    std::memcpy(first - tailLen_, tail_.data(), tailLen_);
    return finder_.find(first - tailLen_, tailLen_ + count * clusterBytes_, 0) == PatternFinder::npos;
}

void ClusterMatcher::skipBlocks(std::size_t count) {
    if (count == 0) return;
    // No block had a match, so each passed its last bytes on; the last block's are the tail now.
    if (!across_ || carry_ == 0) {
        tailLen_ = 0;
        return;
    }
    const std::uint8_t* end = buffer_.data() + areaStart_ + count * clusterBytes_;
    tailLen_ = std::min<std::size_t>(carry_, clusterBytes_);
    tail_.assign(end - tailLen_, end);
}

// ---- StreamMatcher ----

StreamMatcher::StreamMatcher(const SearchRequest& r)
    : finder_(r), firstOnly_(r.FirstOnly), zerosNeverMatch_(!r.Pattern.empty() && r.Pattern.find('\0') == std::string::npos) {}

void StreamMatcher::reset() {
    consumed_ = nextStart_ = 0;
    carry_.clear();
    done_ = false;
}

bool StreamMatcher::feed(const std::uint8_t* data, std::size_t n, const std::function<bool(std::uint64_t)>& hit) {
    if (done_) return false;
    const std::size_t m = finder_.size();
    if (m == 0) return true;
    auto report = [&](std::uint64_t at) {
        nextStart_ = at + m;
        if (!hit(at) || firstOnly_) done_ = true;
        return !done_;
    };
    // Matches that start in the carried bytes and end in this block.
    if (!carry_.empty() && n > 0) {
        const std::uint64_t carryAt = consumed_ - carry_.size();
        joint_.assign(carry_.begin(), carry_.end());
        joint_.insert(joint_.end(), data, data + std::min(n, m - 1));
        std::size_t from = nextStart_ > carryAt ? static_cast<std::size_t>(nextStart_ - carryAt) : 0;
        while (from < carry_.size()) {
            const std::size_t q = finder_.find(joint_.data(), joint_.size(), from);
            if (q == PatternFinder::npos || q >= carry_.size()) break;
            if (!report(carryAt + q)) return false;
            from = q + m;
        }
    }
    // Matches inside this block.
    std::size_t from = nextStart_ > consumed_ ? static_cast<std::size_t>(std::min<std::uint64_t>(nextStart_ - consumed_, n)) : 0;
    for (;;) {
        const std::size_t q = finder_.find(data, n, from);
        if (q == PatternFinder::npos) break;
        if (!report(consumed_ + q)) {
            consumed_ += n;
            return false;
        }
        from = q + m;
    }
    // The last bytes that a match may still start in, for the next block.
    const std::uint64_t end = consumed_ + n;
    const std::uint64_t keepFrom = std::max<std::uint64_t>(nextStart_, end > m - 1 ? end - (m - 1) : 0);
    std::vector<std::uint8_t> next;
    for (std::uint64_t at = keepFrom; at < end; ++at) {
        next.push_back(at >= consumed_ ? data[at - consumed_]
                                       : carry_[static_cast<std::size_t>(at - (consumed_ - carry_.size()))]);
    }
    carry_.swap(next);
    consumed_ = end;
    return true;
}

}  // namespace tw::search
