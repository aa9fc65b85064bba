/*
 * Builds the panel chains and the FAT grid texts from a FatLookup callback, so the same code works
 * on any decoded FAT. BuildPanelChain follows the links of a live file or collects free clusters
 * for a deleted one. FindChainHead walks reverse links back to a chain's start. FindJumpTarget
 * turns the jump box text into a cluster number or a search for the next entry of a kind, and
 * JumpErrorText lists the valid range and commands.
 */
#include "fat/app/commands/panel_chain.h"

#include "fat/engine/fat_volume.h"

#include <cctype>
#include <charconv>

namespace tw::fat {

FatLookup PanelLookup(const FatVolume& volume) {
    return [&volume](std::int64_t c) {
        const std::int64_t n = volume.NextCluster(c);
        // A free entry for a cluster the volume does not hold free reads as reserved (1), so the
        // panel shows it as taken.
        return n == kClusterFree && !volume.IsClusterFree(c) ? kClusterReserved : n;
    };
}

PanelChain BuildPanelChain(const FatLookup& next, std::int64_t clusterLimit, std::uint32_t bytesPerCluster,
                           std::int64_t first, bool deleted, std::uint64_t size) {
    PanelChain chain;
    // Data clusters start at 2, so a limit of 2 or less leaves the chain empty.
    if (clusterLimit <= 2) return chain;
    if (!deleted) {
        // A damaged FAT may link a chain back into itself; the walk stops before a repeat.
        std::vector<bool> seen(static_cast<std::size_t>(clusterLimit), false);
        // The walk ends at a value outside 2 to clusterLimit - 1 (an end mark, a bad mark, 0 or a
        // cluster past the limit) or at a cluster already seen.
        for (std::int64_t c = first; c >= 2 && c < clusterLimit && !seen[c]; c = next(c)) {
            seen[c] = true;
            chain.clusters.push_back(c);
        }
        return chain;
    }
    // The chain is guessed only while the first cluster is still free.
    if (first >= 2 && first < clusterLimit && next(first) == 0) {
        chain.guessed = true;
        std::int64_t n = first;
        std::uint64_t total = 0;
        do {
            // Only free clusters are taken: first 100 free, 101 taken, 102 free, 4096-byte
            // clusters and a size of 6000 give 100 and 102.
            if (next(n) == 0) {
                chain.clusters.push_back(n);
                total += bytesPerCluster;
            }
            if (++n >= clusterLimit) n = 2;
        } while (total < size && n != first);
        return chain;
    }
    // A first cluster of 0 or 1 gives an empty chain without the reused flag.
    if (first > 1) chain.reused = true;
    return chain;
}

std::int64_t FindChainHead(const FatLookup& prev, std::int64_t clusterLimit, std::int64_t c) {
    std::int64_t head = 0;
    if (clusterLimit <= 0) return 0;
    std::vector<bool> seen(static_cast<std::size_t>(clusterLimit), false);
    // The head is the last cluster reached before the reverse link leaves the range or repeats.
    while (c > 1 && c < clusterLimit && !seen[c]) {
        seen[c] = true;
        head = c;
        c = prev(c);
    }
    return head;
}

std::string FatEntryText(std::int64_t cluster, std::int64_t next) {
    std::string text = std::to_string(cluster);
    if (text.size() < 10) text.append(10 - text.size(), ' ');
    switch (next) {
    case -2: return text + "<bad>";
    case -1: return text + "<eof>";
    case 0: return text + "<unused>";
    case 1: return text + "<res>";
    default: return text + std::to_string(next);
    }
}

namespace {

bool ParseWholeNumber(std::string_view text, std::int64_t* value) {
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    // A leading plus is skipped, since from_chars would reject it.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, *value);
    // The whole text must be the number; "12x" is not.
    return ec == std::errc() && p == e;
}

bool Matches(char command, std::int64_t entry) {
    switch (command) {
    case 'U': return entry == 0;
    // Allocated means a link to another cluster or an end mark.
    case 'A': return entry > 1 || entry == -1;
    case 'E': return entry == -1;
    case 'R': return entry == 1;
    case 'B': return entry == -2;
    default: return false;
    }
}

}  // namespace

JumpResult FindJumpTarget(std::string_view text, std::int64_t selected, std::int64_t clusterLimit,
                          const FatLookup& next) {
    JumpResult r;
    if (text.empty()) return r;
    std::int64_t n = -1;
    // -1 is not taken as a cluster, so "-1" goes on to the command check, where '-' is no command
    // and the text is Invalid.
    if (!ParseWholeNumber(text, &n) || n == -1) {
        const char command = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (command != 'B' && command != 'E' && command != 'U' && command != 'R' && command != 'A') {
            r.kind = JumpResult::Invalid;
            return r;
        }
        // A '-' as the second character searches backwards, as in "e-".
        const bool backwards = text.size() > 1 && text[1] == '-';
        // The search starts next to the selected row and ends at cluster 0 or at the last cluster.
        for (std::int64_t c = selected + (backwards ? -1 : 1);; c += backwards ? -1 : 1) {
            if (c < 0) return {JumpResult::StartReached, 0};
            if (c >= clusterLimit) return {JumpResult::EndReached, 0};
            if (Matches(command, next(c))) {
                n = c;
                break;
            }
        }
    }
    // Other negative numbers and those at or past the limit are Invalid.
    if (n < 0 || n >= clusterLimit) return {JumpResult::Invalid, 0};
    return {JumpResult::Cluster, n};
}

std::string JumpErrorText(std::int64_t clusterLimit) {
    return "Invalid cluster number or jump command.\r\rCluster range for this drive: 0 to " +
           std::to_string(clusterLimit - 1) + "\r\r" + "Jump commands:" + "\r\r" +
           "u/u- for next/previous <unused> cluster" + "\r" + "a/a- for next/previous allocated cluster" +
           "\r" + "e/e- for next/previous <eof> cluster" + "\r" + "r/r- for next/previous <res> cluster" +
           "\r" + "b/b- for next/previous <bad> cluster";
}

}  // namespace tw::fat
