// Sector-level access to the volumes behind the drive letters A to Z. Each letter's volume source
// is opened on first use through the opener given at construction and kept open until
// `CloseVolumes`. Nothing here reports to the user; failures are plain false results.
#pragma once

#include "platform/volume_source.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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

    bool LockVolume(char letter, std::string* why = nullptr);  // opens the volume when needed
    bool UnlockVolume(char letter);                              // false when never opened
    void FlushVolume(char letter);                               // nothing when never opened
    void CloseVolumes();

    // The write lock around a raw write to `letter` (the loaded drive). Linux has no lock that a
    // mounted file system honours, so the real exclusive lock is always taken. On refusal the
    // result is false and `message` receives the text to show.
    bool LockDriveForWriting(char letter, std::string* message);
    void UnlockDriveAfterWriting(char letter);

    // The open source of a letter (opened now when needed), or null.
    platform::VolumeSource* Source(char letter);
    bool IsOpen(char letter) const;

private:
    static int slotOf(char letter);  // 0..25, or -1
    platform::VolumeSource* openSlot(int slot);

    Opener opener_;
    std::array<std::unique_ptr<platform::VolumeSource>, 26> handles_;
    std::uint32_t bytesPerSector_ = 512;
};

}  // namespace tw::fat
