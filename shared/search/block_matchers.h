// The matching steps of the scans, shared by both modules.
//
// `ClusterMatcher`: one cluster at a time with the carried tail of the previous cluster, as the
// cluster searches do it: matches do not overlap within one cluster's text (tail + block); a
// match that starts in the tail is reported in the previous cluster; the tail is dropped when
// matches may not cross clusters, or when the cluster had a match and only the first counts.
//
// `StreamMatcher`: a file read in blocks of any size, with every match (or only the first) in
// order and without overlaps, at its offset in the file. Block borders make no difference.
#pragma once

#include "shared/search/pattern_finder.h"
#include "shared/search/search_request.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw::search {

struct ClusterHit {
    std::uint64_t offset = 0;  // in the cluster where the match starts
    bool inPrevious = false;   // the match starts in the previous cluster
};

class ClusterMatcher {
public:
    // Blocks are at most `clusterBytes` long; the pattern must not be longer than that.
    ClusterMatcher(const SearchRequest& request, std::uint32_t clusterBytes);

    // An area for `count` whole clusters read one after the other. Valid until the next call.
    std::uint8_t* area(std::size_t count);
    // Matches block `k` of the area (`blockBytes` long, at most a cluster; the blocks of an area
    // are taken in order). `hit` is called per match and answers false to stop looking (the
    // limit). Returns whether the block had a match.
    bool match(std::size_t k, std::size_t blockBytes, const std::function<bool(const ClusterHit&)>& hit);
    // Whether the first `count` blocks of the area (all full size), with the tail in front of
    // them, hold no match at all, looked at in one pass. Then none of them would give a match
    // block by block either, and `skipBlocks` stands for matching them one by one.
    bool noMatchIn(std::size_t count);
    void skipBlocks(std::size_t count);
    // Forgets the tail (a cluster that was passed over does not join its neighbours).
    void dropTail() { tailLen_ = 0; }
    // Whether a block of zero bytes can hold no match and pass on no part of one: the pattern
    // has no zero byte. Then such a block needs neither reading nor matching: `zeroBlock` stands
    // for `match` on it.
    bool zerosNeverMatch() const { return zerosNeverMatch_; }
    void zeroBlock() { tailLen_ = 0; }

private:
    PatternFinder finder_;
    bool firstOnly_, across_;
    std::size_t carry_;
    std::uint32_t clusterBytes_;
    std::vector<std::uint8_t> buffer_;  // room for the tail, then the clusters from areaStart_
    std::size_t areaStart_ = 0;
    std::size_t tailLen_ = 0;
    std::vector<std::uint8_t> tail_;
    bool zerosNeverMatch_ = false;
};

class StreamMatcher {
public:
    explicit StreamMatcher(const SearchRequest& request);
    void reset();
    // The next `n` bytes of the stream. `hit(offset)` is called per match, in order; false from it
    // (or a first match with FirstOnly) ends the stream: then `feed` returns false.
    bool feed(const std::uint8_t* data, std::size_t n, const std::function<bool(std::uint64_t)>& hit);
    std::uint64_t consumed() const { return consumed_; }
    // Whether zero bytes can hold no match and no part of one (the pattern has no zero byte).
    // Then `n` zero bytes of the stream (a sparse run) need no matching: `skipZeros` stands for
    // `feed` on them.
    bool zerosNeverMatch() const { return zerosNeverMatch_; }
    void skipZeros(std::uint64_t n) {
        // No match starts in the zeros nor reaches into them.
        consumed_ += n;
        nextStart_ = consumed_;
        carry_.clear();
    }

private:
    PatternFinder finder_;
    bool firstOnly_;
    std::uint64_t consumed_ = 0;   // stream bytes fed so far
    std::uint64_t nextStart_ = 0;  // no match may start before this (the end of the last one)
    std::vector<std::uint8_t> carry_;  // the stream's last bytes (at most pattern - 1), from nextStart_ on
    std::vector<std::uint8_t> joint_;
    bool done_ = false;
    bool zerosNeverMatch_ = false;
};

}  // namespace tw::search
