// The per-file workers of the file data wipe and the file slack wipe, the same for both modules:
// a live file overwritten through the file system under the volume's mount point, pass by pass
// from the wipe stream, verified, cut back to its size, its times set back and (data wipe)
// deleted; or only the bytes behind its end up to the end of its last cluster written and cut
// away again. And the pass loop that the raw forms of these wipes share with them.
#pragma once

#include "shared/ops/block_copy.h"
#include "shared/ops/runner.h"
#include "shared/wipe/mounted_file.h"
#include "shared/wipe/wipe_stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tw::wipe {

// How the wipe of one file ended; `reason` says why it failed (empty when nothing more is known).
struct FileWipeResult {
    enum Status { Done, Failed, Cancelled } status = Done;
    std::string reason;
    static FileWipeResult ok() { return {}; }
    static FileWipeResult fail(std::string why) { return {Failed, std::move(why)}; }
    static FileWipeResult cancel() { return {Cancelled, {}}; }
};

struct WipeMethodChoice {
    int method = 0;
    bool verify = false;
};

// What the loaded list says of the file a worker wipes.
struct ListedFile {
    std::uint64_t size = 0;          // the file opened must still have this size
    std::uint32_t clusterBytes = 0;  // the unit of the overwrite
    bool resident = false;           // data inside its file record: overwritten in its exact size
};

// `text`, and after two line breaks the reason when there is one.
std::string WithReason(std::string text, const std::string& reason);
// Whether a file data wipe goes on after the file `full`: false after a cancel (the file partly
// overwritten, not deleted) or a failure (`error` becomes "Error wiping " + `full` and the
// reason), each with its report line (`report` may be null).
bool DataWipeGoesOn(const FileWipeResult& result, const std::string& full, ops::Report& report, std::string& error,
                    bool& cancelled);

// "Its folder cannot be opened under /mnt/x." when `MountedFile::openFolder` failed.
std::string FolderNotOpenedText(const std::string& mountPoint);

// `WipeFileContents`: overwritten with every pass (whole clusters, so the slack of the last one
// too; a resident file in exactly its size), verified, cut back to its size, its times set back,
// deleted.
FileWipeResult WipeFileContents(const MountedFile& place, const ListedFile& file, WipeStream& stream, WipeMethodChoice how,
                                ops::ProgressScope* progress);
// `WipeFileSlackArea`: the bytes from the end of the data to the end of its last cluster, every
// pass, verified, then cut away; the file's own bytes and its times as they were. No slack (a
// whole number of clusters): nothing is written.
FileWipeResult WipeFileSlackArea(const MountedFile& place, const ListedFile& file, WipeStream& stream, WipeMethodChoice how);

// The last cluster of a file on a volume without a mount point, for the raw slack wipe inside the
// volume's write lock: where it lies and how to read, write and flush the volume there.
struct RawSlackPlace {
    std::function<bool(std::uint64_t offset, std::uint8_t* data, std::size_t bytes)> read, write;
    std::function<bool()> flush;      // the written bytes on the medium
    std::function<void()> dropCache;  // the next read comes from the medium
    // Reads what the medium holds (the read-back); when null, `dropCache` and then `read`.
    std::function<bool(std::uint64_t offset, std::uint8_t* data, std::size_t bytes)> readFromMedium;
    std::uint64_t clusterOffset = 0;  // the cluster's first byte on the volume
    std::int64_t cluster = 0;         // its number, for the messages
    std::uint32_t clusterBytes = 0, sectorBytes = 0;
    std::uint32_t dataBytes = 0;      // the file's bytes in it, 1 to clusterBytes - 1
};
// The raw form of `WipeFileSlackArea`: the sectors from the one holding the end of the data to
// the end of the cluster are read, their slack overwritten by every pass (the data bytes written
// back as read), each pass flushed, the final pass read back from the medium when verifying.
FileWipeResult WipeSlackRaw(const RawSlackPlace& place, WipeStream& stream, WipeMethodChoice how);

// The passes of a method over `total` bytes in units of `unit` bytes: every pass through a fresh
// sink from `writeSink`, then (with verification) the final pass made again from the saved state
// and compared with what `verifySink` reads back.
FileWipeResult RunWipePasses(WipeStream& stream, WipeMethodChoice how, std::uint64_t total, std::size_t unit,
                             const std::function<std::unique_ptr<ops::BlockSink>()>& writeSink,
                             const std::function<std::unique_ptr<ops::VerifySink>()>& verifySink,
                             ops::ProgressScope* progress);

}  // namespace tw::wipe
