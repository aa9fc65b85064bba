/*
 * Finds the slack slots of a FAT directory and shapes wipe data for them. FindDirectorySlack walks
 * the 32-byte slots once and groups neighbouring slack slots that keep the same first byte into
 * stretches, leaving out slots already cleared. ShapeSlackSlots is applied to a pass's data for
 * such a stretch so each slot keeps its mark and a zero attribute byte.
 */
#include "fat/engine/dir_slack.h"

#include "fat/engine/dir_slot_layout.h"

#include <algorithm>

namespace tw::fat {
namespace {

// Byte 0 is the mark and is not checked; only the other 31 bytes must be zero.
bool Cleared(std::span<const std::uint8_t> s) {
    return std::all_of(s.begin() + 1, s.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

DirectorySlack FindDirectorySlack(std::span<const std::uint8_t> bytes, const std::vector<bool>& held) {
    DirectorySlack out;
    // A trailing partial slot is ignored.
    const std::size_t slots = bytes.size() / slot::kSize;
    bool ended = false;
    for (std::size_t i = 0; i < slots; ++i) {
        const std::span<const std::uint8_t> s = bytes.subspan(i * slot::kSize, slot::kSize);
        // Once a slot starts with 0, every later slot counts as past the marker.
        ended = ended || s[0] == slot::kEndMark;
        // A live-looking slot past the marker blocks the whole directory: the stretches are
        // dropped, so nothing is returned to write.
        if (ended && s[0] != slot::kEndMark && s[0] != slot::kDeletedMark) {
            out.problem = "slot " + std::to_string(i) + " lies past the end-of-directory marker but still reads as an entry";
            out.stretches.clear();
            return out;
        }
        // A slot beyond the end of `held` counts as not held.
        const bool slack = ended || (s[0] == slot::kDeletedMark && !(i < held.size() && held[i]));
        if (!slack || (s[0] == (ended ? slot::kEndMark : slot::kDeletedMark) && Cleared(s))) continue;
        // Past the marker every slot keeps the marker's byte, an erased one included.
        const std::uint8_t mark = ended ? slot::kEndMark : slot::kDeletedMark;
        // Example: erased slots 3 and 4 become one stretch {3, 2, 0xE5}; a following slot that
        // starts with 0 starts a new stretch.
        if (!out.stretches.empty() && out.stretches.back().first + out.stretches.back().count == i &&
            out.stretches.back().mark == mark)
            ++out.stretches.back().count;
        else
            out.stretches.push_back({i, 1, mark});
    }
    return out;
}

void ShapeSlackSlots(std::span<std::uint8_t> run, std::uint8_t mark) {
    // Only whole slots are shaped; trailing bytes short of a slot are left as they are.
    for (std::size_t at = 0; at + slot::kSize <= run.size(); at += slot::kSize) {
        run[at] = mark;
        run[at + slot::kAttributes] = 0;
    }
}

}  // namespace tw::fat
