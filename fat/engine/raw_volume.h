// Sector-level access to the volumes behind the drive letters A to Z. Each letter's volume source
// is opened on first use through the opener given at construction and kept open until
// `CloseVolumes`. Sectors are written only while the letter holds its write lock (`LockVolume`);
// a write without it is refused. Nothing here reports to the user; failures are plain false results.
#pragma once

#include "platform/drive_handles.h"
#include "platform/write_plan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw::fat {

class RawVolume {
public:
    using Opener = std::function<std::unique_ptr<platform::VolumeSource>(char letter)>;

    // The largest sector count of one transfer; callers split longer ranges.
    static constexpr std::uint32_t kMaxSectorsPerCall = 65535;
    static constexpr const char* kLockRefusedMessage =
        "Unable to lock volume. The drive is mounted or in use.";

    explicit RawVolume(Opener opener);

    // Byte size of one sector, as the loaded volume's geometry gives it.
    void SetBytesPerSector(std::uint32_t bytes) { bytesPerSector_ = bytes; }
    std::uint32_t BytesPerSector() const { return bytesPerSector_; }

    // True when count * BytesPerSector bytes moved. A letter outside A..Z, a failed open, a
    // negative sector, a count above kMaxSectorsPerCall or a short transfer give false.
    // A count of 0 opens the volume and moves nothing.
    bool ReadSectors(char letter, std::int64_t firstSector, std::uint32_t count, void* buffer);
    bool WriteSectors(char letter, std::int64_t firstSector, std::uint32_t count, const void* buffer);
    // `len` bytes from byte `offset`, for the few bytes of a FAT entry or a directory slot: a
    // sector written whole would also write its neighbours, which the plan does not name.
    bool WriteBytes(char letter, std::uint64_t offset, const void* buffer, std::size_t len);

    // From now until the letter's lock ends, every write that does not lie wholly inside one of
    // the plan's extents is refused (the write session's confinement); false when not locked.
    // `OutsidePlan` gives the first refused offset while the lock is held.
    bool Confine(char letter, std::shared_ptr<const platform::WritePlan> plan);
    std::optional<std::uint64_t> OutsidePlan(char letter);
    // The letter's write session while it holds its lock (for a pass engine that asks why the
    // session stopped), else null.
    platform::WriteSession* Session(char letter) { return handles_.session(letter); }

    // `WriteSectors` is refused unless the letter holds its lock.
    bool LockVolume(char letter, std::string* why = nullptr);  // opens the volume when needed
    bool UnlockVolume(char letter);                              // flushes; false when not locked
    // Pushes written sectors to the medium; false when the letter is not locked or it failed.
    bool FlushVolume(char letter);
    void CloseVolumes();

    // The write lock around a raw write to `letter` (the loaded drive). Linux has no lock that a
    // mounted file system honours, so the real exclusive lock is always taken. On refusal the
    // result is false and `message` receives the text to show.
    bool LockDriveForWriting(char letter, std::string* message);
    void UnlockDriveAfterWriting(char letter);

    // The open source of a letter (opened now when needed), or null.
    platform::VolumeSource* Source(char letter);

private:
    platform::DriveHandles handles_;
    std::uint32_t bytesPerSector_ = 512;
};

}  // namespace tw::fat
