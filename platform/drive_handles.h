// The 26 drive letters A to Z and the volume source behind each, opened on first use and kept
// open until `closeAll`. Both engines reach their volumes through one of these. A letter's write
// lock is a write session of its source: writes are refused unless the letter is locked.
#pragma once

#include "platform/volume_source.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tw::platform {

class DriveHandles {
public:
    // Opens the source behind an upper-case letter; null when it cannot be opened.
    using Opener = std::function<std::unique_ptr<VolumeSource>(char letter)>;

    explicit DriveHandles(Opener opener);
    ~DriveHandles();
    DriveHandles(const DriveHandles&) = delete;
    DriveHandles& operator=(const DriveHandles&) = delete;

    // 0 for A (or a), 25 for Z; -1 for anything else.
    static int slotOf(char letter);

    // The letter's source, opened now when needed. Null for a letter outside A..Z or when the open
    // fails (the next call tries again).
    VolumeSource* source(char letter);
    bool isOpen(char letter) const;

    // Takes the letter's exclusive write lock (opening the source when needed). On refusal `why`
    // says what stood in the way.
    bool lock(char letter, std::string* why = nullptr);
    // Flushes and releases the lock; false when the letter held none.
    bool unlock(char letter);
    bool isLocked(char letter) const;
    // Writes through the letter's write session; refused (false) when the letter is not locked.
    bool write(char letter, std::uint64_t offset, const void* buf, std::size_t len);
    // Confines the letter's write session to the plan (see WriteSession::confine); false when the
    // letter is not locked.
    bool confine(char letter, std::shared_ptr<const WritePlan> plan);
    // The letter's session while it is locked, else null.
    WriteSession* session(char letter);
    // Pushes the bytes written so far to the medium; false when nothing is locked or it failed.
    bool flush(char letter);
    // Ends every lock and closes every source.
    void closeAll();

private:
    Opener opener_;
    std::array<std::unique_ptr<VolumeSource>, 26> sources_;
    std::array<std::unique_ptr<WriteSession>, 26> sessions_;
};

}  // namespace tw::platform
