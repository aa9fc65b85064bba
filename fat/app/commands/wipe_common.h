// What the FAT module's purge and wipes share: the context a command runs in (volume, port, wipe
// stream, the drive's mount point, the window's hooks), the drive's write lock for the length of a
// command, and the way from a record to its file under the drive's mount point.
#pragma once

#include "fat/engine/fat_volume.h"
#include "shared/ops/report.h"
#include "shared/ops/write_outcome.h"
#include "shared/settings_store.h"
#include "shared/ui/user_interface_port.h"
#include "shared/wipe/mounted_file.h"
#include "shared/wipe/raw_pass_engine.h"
#include "shared/wipe/wipe_stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw::fat {

struct WipeContext {
    FatVolume& volume;
    ui::UiPort& port;
    shared::FatSettings& settings;  // the tip switches
    wipe::WipeStream& stream;
    // The loaded drive's mount point: file-level work goes through it. Empty when not mounted.
    std::string mountPoint;
    // Item and summary lines of the run (the command line prints them, the window keeps them in
    // the erasure record).
    ops::Report& report = ops::Report::Null();
    // The window: a purged node leaves the selection; records and the FAT changed; the cluster
    // panel must read its cluster again.
    std::function<void(std::int32_t record)> unselect;
    std::function<void()> recordsChanged;
    std::function<void()> clusterBufferReleased;
};

using ops::WriteOutcome;

// The write lock of the loaded drive for the life of a command, confined from its first moment to
// the command's write plan: no raw write lies outside what the command planned and proved. On
// refusal the lock message has been shown. `release` flushes, then unlocks, and tells whether the
// flush put every written byte on the medium. On exFAT only a command whose writes are planned and
// proven for exFAT's structures (`exFatProven`) gets the lock.
class DriveWriteLock {
public:
    DriveWriteLock(FatVolume& volume, ui::UiPort& port, std::shared_ptr<const platform::WritePlan> plan,
                   bool exFatProven = false);
    ~DriveWriteLock() { release(); }
    DriveWriteLock(const DriveWriteLock&) = delete;
    DriveWriteLock& operator=(const DriveWriteLock&) = delete;
    bool held() const { return held_; }
    bool flush();
    bool release();

private:
    FatVolume& volume_;
    bool held_ = false;
};

// Reads or writes whole sectors of the loaded drive from byte `offset` (a multiple of the sector
// size), in pieces of at most 65535 sectors. Writes need the held write lock.
bool RawTransfer(FatVolume& volume, bool write, std::uint64_t offset, std::uint8_t* data, std::size_t bytes);

// The pass engine's access to the loaded drive inside its held write lock: writes through the
// drive's own write path, which every raw write of this module takes, reads from the medium.
// False when the drive has no write session.
bool RawPassAccess(FatVolume& volume, wipe::RawVolumeAccess* access);

// The end of every writing command: the error (when any) in its box, then the summary lines in one
// information box (with `tail` after them, for the box only) and in the report; the outcome gets
// the error and the cancel.
void FinishCommand(WipeContext& ctx, WriteOutcome& out, const std::string& error, const std::vector<std::string>& lines,
                   bool cancelled, const std::string& tail = {});

// "Error writing to drive C:", shown when the closing flush of a raw write failed.
std::string FlushFailedText(const FatVolume& volume);

// The records of the selection, by index, each once.
std::vector<TFileInfo*> SelectedRecords(FatVolume& volume, const std::vector<std::int32_t>& selection);

// Whether the file system mounted at `mountPoint` is the loaded volume: the same size where the
// driver reports one and the same entries in its root, and then the same volume, not one made
// alike - the serial number and a root file's first cluster where the driver tells them, else the
// driver's process holds the volume's own source open. A mount point given for the wrong drive
// must not have its files wiped in this drive's name.
bool MountHoldsVolume(const std::string& mountPoint, FatVolume& volume);
std::string MountMismatchText(const std::string& mountPoint, const FatGeometry& geometry);

// A record's file under the mount point, opened component by component without following links:
// a name from the volume ("..", a "/" inside a long name) can never lead outside the mount.
class MountedFile : public wipe::MountedFile {
public:
    // Opens the folder that holds the record's file, walking the record's parents in `files`;
    // false when a component is unsafe or missing.
    bool openParent(const std::string& mountPoint, const FileList& files, const TFileInfo& record);
};

}  // namespace tw::fat
