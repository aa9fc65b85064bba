// The slack of a FAT directory: the slots that hold nothing the file system or the file list
// still needs, and the form a wipe leaves them in.
//
// A directory's slack is every slot from its end-of-directory marker (first byte 0) to the end of
// its last cluster, and every erased slot (first byte 0xE5) before the marker that no deleted
// entry of the list holds any more: a slot of a deleted file or of its long-name run that the list
// shows stays, since it is what an undelete needs. A wiped slot keeps its first byte, so the
// directory stays what it was; the other 31 bytes end as zeros, the form in which no reader takes
// the slot for an entry of its own (passes of random data left there would be listed as made-up
// deleted files by every tool that shows deleted entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tw::fat {

// A stretch of neighbouring slack slots that all keep the same first byte.
struct SlackSlots {
    std::size_t first = 0;   // slot number in the directory, from 0
    std::size_t count = 0;
    std::uint8_t mark = 0;   // the first byte each of them keeps: 0xE5 or 0
};

struct DirectorySlack {
    std::vector<SlackSlots> stretches;
    // Why nothing of the directory may be written: a slot past the end marker that still reads as
    // an entry (systems that do not stop at the marker list it as a live file).
    std::string problem;
};

// The slack of a directory whose slots are `bytes` (whole slots, in directory order); `held[i]`
// tells that slot i belongs to a deleted entry the list shows. Slots already cleared (the mark
// and 31 zero bytes) are left out: they hold nothing.
DirectorySlack FindDirectorySlack(std::span<const std::uint8_t> bytes, const std::vector<bool>& held);

// Puts a pass's data into cleared-slot form where it matters: each slot of `run` (whole slots)
// gets `mark` as its first byte and 0 as its attribute byte, so that no pass leaves what reads
// as an entry or a long-name slot.
void ShapeSlackSlots(std::span<std::uint8_t> run, std::uint8_t mark);

}  // namespace tw::fat
