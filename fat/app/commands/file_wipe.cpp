#include "fat/app/commands/file_wipe.h"

#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/purge.h"
#include "fat/app/commands/undelete.h"
#include "fat/engine/dir_slot_layout.h"
#include "fat/engine/volume_edits.h"
#include "shared/ops/block_copy.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace tw::fat {
namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

// Closes a descriptor on every path out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    bool close() {
        const bool closed = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Blocks of whole units, about a megabyte each.
std::size_t BlockBytesFor(std::size_t unit) { return unit == 0 ? kBlockBytes : std::max<std::size_t>(1, kBlockBytes / unit) * unit; }

bool IsReadOnly(const TFileInfo& r) { return (r.attributes & slot::kAttrReadOnly) != 0; }

// The passes of a method over `total` bytes in units of `unit` bytes: every pass through a fresh
// sink from `writeSink`, then (with verification) the final pass made again from the saved state
// and compared with what `verifySink` reads back.
FileWipeResult RunPasses(wipe::WipeStream& stream, WipeMethodChoice how, std::uint64_t total, std::size_t unit,
                         const std::function<std::unique_ptr<ops::BlockSink>()>& writeSink,
                         const std::function<std::unique_ptr<ops::VerifySink>()>& verifySink, ops::ProgressScope* progress) {
    const int passes = wipe::WipePassCount(how.method);
    const std::size_t block = BlockBytesFor(unit);
    auto step = [&](std::uint64_t) { return !progress || progress->keepGoing(); };
    for (int p = 1; p <= passes; ++p) {
        if (how.verify && p == passes) stream.SaveWipeState();
        wipe::PassUnits units(stream, how.method, p, unit);
        ops::PatternSource source(total, [&units](std::span<std::uint8_t> s) { units.take(s); });
        std::unique_ptr<ops::BlockSink> sink = writeSink();
        const ops::CopyOutcome c = ops::CopyBlocks(source, *sink, block, step);
        if (c.status == ops::CopyStatus::Cancelled) return FileWipeResult::cancel();
        if (c.status != ops::CopyStatus::Done || c.bytes != total) return FileWipeResult::fail(sink->failure());
        if (!sink->finish()) return FileWipeResult::fail(sink->failure());
    }
    if (!how.verify) return FileWipeResult::ok();
    stream.RestoreWipeState();
    wipe::PassUnits units(stream, how.method, passes, unit);
    ops::PatternSource source(total, [&units](std::span<std::uint8_t> s) { units.take(s); });
    std::unique_ptr<ops::VerifySink> check = verifySink();
    const ops::CopyOutcome c = ops::CopyBlocks(source, *check, block, step);
    if (c.status == ops::CopyStatus::Cancelled) return FileWipeResult::cancel();
    if (c.status != ops::CopyStatus::Done || c.bytes != total)
        return FileWipeResult::fail("Verification failed: " + check->failure());
    return FileWipeResult::ok();
}

// The byte extents of a chain: runs of neighbouring clusters.
std::vector<ops::VolumeExtent> ChainExtents(const FatVolume& volume, const std::vector<std::int64_t>& chain) {
    const FatGeometry& g = volume.Geometry();
    std::vector<ops::VolumeExtent> out;
    for (std::int64_t c : chain) {
        const std::uint64_t at = static_cast<std::uint64_t>(volume.ClusterToSector(c)) * g.BytesPerSector;
        if (!out.empty() && out.back().offset + out.back().length == at) out.back().length += g.BytesPerCluster;
        else out.push_back({at, g.BytesPerCluster});
    }
    return out;
}

// The record's file under the mount point, checked to be the file listed: a regular file of the
// listed size. `st` identifies it for every later open.
FileWipeResult FindListedFile(const WipeContext& ctx, const TFileInfo& r, MountedFile& place, struct stat& st) {
    if (!place.openParent(ctx.mountPoint, ctx.volume.Files(), r)) return FileWipeResult::fail("Its folder cannot be opened under " + ctx.mountPoint + ".");
    Fd fd(place.open(O_RDONLY));
    if (!fd.ok()) return FileWipeResult::fail(SystemError("open"));
    if (::fstat(fd.get(), &st) != 0) return FileWipeResult::fail(SystemError("stat"));
    if (static_cast<std::uint64_t>(st.st_size) != r.Size)
        return FileWipeResult::fail("Its size changed since the drive was loaded. Reload drive to refresh the file tree.");
    return FileWipeResult::ok();
}

// A descriptor of that same file for one step of the work. Each pass writes through a descriptor
// of its own: some FUSE drivers misplace writes on a descriptor that has already written past the
// end of the file, or that follow a read of the file.
int ReopenSame(const MountedFile& place, const struct stat& st, int flags) {
    const int fd = place.open(flags);
    struct stat now {};
    if (fd >= 0 && (::fstat(fd, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A read-back of file bytes through a descriptor of its own, after the written pages left the
// cache: the comparison sees what the file system stored, not what this process handed it.
std::unique_ptr<ops::VerifySink> FileVerifier(const MountedFile& place, const struct stat& st, std::uint64_t offset,
                                              std::uint64_t length) {
    auto fd = std::make_shared<Fd>(ReopenSame(place, st, O_RDONLY));
    if (fd->ok()) ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_DONTNEED);
    return std::make_unique<ops::VerifySink>(
        [fd](std::uint64_t at, std::span<std::uint8_t> into) {
            if (!fd->ok()) return false;
            std::size_t got = 0;
            while (got < into.size()) {
                const ssize_t n = ::pread(fd->get(), into.data() + got, into.size() - got, static_cast<off_t>(at + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                got += static_cast<std::size_t>(n);
            }
            return true;
        },
        std::vector<ops::VolumeExtent>{{offset, length}});
}

// A digest of the file's first `size` bytes, read through a descriptor of its own; nothing when
// they cannot be read in full.
std::optional<std::uint64_t> DataDigest(const MountedFile& place, const struct stat& st, std::uint64_t size) {
    Fd fd(ReopenSame(place, st, O_RDONLY));
    if (!fd.ok()) return std::nullopt;
    std::vector<std::uint8_t> buf(kBlockBytes);
    std::uint64_t h = 1469598103934665603ull, at = 0;  // FNV-1a
    while (at < size) {
        const ssize_t n = ::pread(fd.get(), buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - at)),
                                  static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        for (ssize_t i = 0; i < n; ++i) h = (h ^ buf[static_cast<std::size_t>(i)]) * 1099511628211ull;
        at += static_cast<std::uint64_t>(n);
    }
    return h;
}

bool SetTimesBack(int fd, const struct stat& st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::futimens(fd, times) == 0;
}

std::string ErrorSelecting(const TFileInfo& r, const char* what) {
    return "Error selecting: " + FullName(r) + "\r\r" + what;
}

// The records of a wipe's selection, after the drive guard; an error box and nothing when one
// of them may not be wiped.
bool WipeSelection(WipeContext& ctx, const std::vector<std::int32_t>& selection, const char* what,
                   std::vector<TFileInfo*>* chosen) {
    if (RequireDrive(ctx.volume, ctx.port)) return false;
    *chosen = SelectedRecords(ctx.volume, selection);
    for (const TFileInfo* r : *chosen) {
        if (r->IsRoot() || r->IsDir() || r->Deleted || (r->attributes & slot::kAttrVolume)) {
            ctx.port.error(ErrorSelecting(*r, what));
            return false;
        }
    }
    if (chosen->empty()) {
        ctx.port.error("No items selected");
        return false;
    }
    return true;
}

constexpr const char* kSharedClusters = "Its clusters are shared with another file or directory.";

// The cluster chains of the selected files and who else claims their clusters.
struct ChainSet {
    std::vector<std::vector<std::int64_t>> chains;
    ClusterClaims claims;
};
ChainSet ChainsOf(const FatVolume& volume, const std::vector<TFileInfo*>& chosen, bool countClaims = true) {
    ChainSet out;
    std::unordered_set<std::int64_t> all;
    for (const TFileInfo* r : chosen) {
        out.chains.push_back(r->FirstCluster >= 2 ? volume.WalkChain(r->FirstCluster) : std::vector<std::int64_t>{});
        all.insert(out.chains.back().begin(), out.chains.back().end());
    }
    if (countClaims) out.claims = CountClusterClaims(volume, all);
    return out;
}

std::string WithReason(std::string text, const std::string& reason) {
    return reason.empty() ? text : text + "\r\r" + reason;
}

}  // namespace

std::string MountedPurgeText(const FatVolume& volume) {
    return "Directory entries cannot be purged while drive " + volume.Geometry().DriveText() +
           " is mounted.\r\rClick OK to wipe the files without purging their entries, or Cancel to stop.";
}

// ---- One file -------------------------------------------------------------------------------------

FileWipeResult WipeFileContents(WipeContext& ctx, TFileInfo& r, WipeMethodChoice how, ops::ProgressScope* progress) {
    MountedFile place;
    struct stat st {};
    if (FileWipeResult found = FindListedFile(ctx, r, place, st); found.status != FileWipeResult::Done) return found;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint32_t bpc = ctx.volume.Geometry().BytesPerCluster;
    if (size > 0) {
        // Whole clusters: the last unit also covers the slack behind the end of the data.
        const std::uint64_t total = (size + bpc - 1) / bpc * bpc;
        FileWipeResult passes = RunPasses(
            ctx.stream, how, total, bpc,
            [&] { return std::make_unique<ops::DescriptorSink>(ReopenSame(place, st, O_RDWR), 0, true); },
            [&] { return FileVerifier(place, st, 0, total); }, progress);
        if (passes.status != FileWipeResult::Done) return passes;
    }
    Fd fd(ReopenSame(place, st, O_RDWR));
    if (!fd.ok()) return FileWipeResult::fail(SystemError("open"));
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return FileWipeResult::fail(SystemError("truncate"));
    SetTimesBack(fd.get(), st);
    if (!fd.close()) return FileWipeResult::fail(SystemError("close"));
    if (!place.unlink()) return FileWipeResult::fail(SystemError("delete"));
    return FileWipeResult::ok();
}

FileWipeResult WipeFileContentsRaw(WipeContext& ctx, TFileInfo& r, const std::vector<std::int64_t>& chain,
                                   WipeMethodChoice how, ops::ProgressScope* progress) {
    FatVolume& volume = ctx.volume;
    if (std::string changed = CheckLiveFileOnDisk(volume, r, chain); !changed.empty())
        return FileWipeResult::fail(changed + " Reload drive to refresh the file tree.");
    if (!chain.empty()) {
        const std::vector<ops::VolumeExtent> extents = ChainExtents(volume, chain);
        const std::uint64_t total = std::uint64_t{volume.Geometry().BytesPerCluster} * chain.size();
        const char letter = volume.Geometry().DriveLetter;
        FileWipeResult passes = RunPasses(
            ctx.stream, how, total, volume.Geometry().BytesPerCluster,
            [&] {
                return std::make_unique<ops::VolumeSink>(
                    [&volume](std::uint64_t at, std::span<const std::uint8_t> data) {
                        return RawTransfer(volume, true, at, const_cast<std::uint8_t*>(data.data()), data.size());
                    },
                    extents, [&volume, letter] { return volume.Raw().FlushVolume(letter); });
            },
            [&] {
                // The written sectors are on the medium (the pass's flush); read them from there.
                if (platform::VolumeSource* src = volume.Raw().Source(letter)) src->dropCache();
                return std::make_unique<ops::VerifySink>(
                    [&volume](std::uint64_t at, std::span<std::uint8_t> into) {
                        return RawTransfer(volume, false, at, into.data(), into.size());
                    },
                    extents);
            },
            progress);
        if (passes.status != FileWipeResult::Done) return passes;
    }
    if (std::string error = DeleteEntryOnDisk(volume, r, chain); !error.empty()) return FileWipeResult::fail(error);
    return FileWipeResult::ok();
}

FileWipeResult WipeFileSlackArea(WipeContext& ctx, const TFileInfo& r, WipeMethodChoice how) {
    MountedFile place;
    struct stat st {};
    if (FileWipeResult found = FindListedFile(ctx, r, place, st); found.status != FileWipeResult::Done) return found;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint32_t bpc = ctx.volume.Geometry().BytesPerCluster;
    // Cut back to its size and its times set back, also after a failed pass: no wipe bytes stay
    // in the file.
    auto cutBack = [&]() {
        Fd fd(ReopenSame(place, st, O_RDWR));
        if (!fd.ok()) return FileWipeResult::fail(SystemError("open"));
        struct stat now {};
        if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0 || ::fstat(fd.get(), &now) != 0 ||
            static_cast<std::uint64_t>(now.st_size) != size)
            return FileWipeResult::fail(SystemError("truncate"));
        SetTimesBack(fd.get(), st);
        return fd.close() ? FileWipeResult::ok() : FileWipeResult::fail(SystemError("close"));
    };
    if (size % bpc == 0) return cutBack();
    const std::size_t slack = bpc - size % bpc;
    // The file's own bytes must come through unchanged: a digest before and after.
    const std::optional<std::uint64_t> digest = DataDigest(place, st, size);
    if (!digest) return FileWipeResult::fail(SystemError("read"));
    // The write starts one byte inside the data and carries that byte unchanged: some FAT drivers
    // refuse a write that begins exactly at the end of a file.
    std::uint8_t last = 0;
    {
        Fd rfd(ReopenSame(place, st, O_RDONLY));
        if (!rfd.ok() || ::pread(rfd.get(), &last, 1, static_cast<off_t>(size - 1)) != 1) return FileWipeResult::fail(SystemError("read"));
    }
    const int passes = wipe::WipePassCount(how.method);
    std::vector<std::uint8_t> buf(slack + 1);
    FileWipeResult result = FileWipeResult::ok();
    for (int p = 1; p <= passes && result.status == FileWipeResult::Done; ++p) {
        if (how.verify && p == passes) ctx.stream.SaveWipeState();
        buf[0] = last;
        ctx.stream.FillWipeBuffer(how.method, p, slack, buf.data() + 1);
        ops::DescriptorSink sink(ReopenSame(place, st, O_RDWR), size - 1, true);
        if (!sink.write(buf) || !sink.finish()) result = FileWipeResult::fail(sink.failure());
    }
    if (result.status == FileWipeResult::Done && how.verify) {
        ctx.stream.RestoreWipeState();
        ctx.stream.FillWipeBuffer(how.method, passes, slack, buf.data() + 1);
        std::unique_ptr<ops::VerifySink> check = FileVerifier(place, st, size, slack);
        if (!check->write(std::span<const std::uint8_t>(buf.data() + 1, slack)))
            result = FileWipeResult::fail("Verification failed: " + check->failure());
    }
    const FileWipeResult cut = cutBack();
    if (result.status == FileWipeResult::Done) result = cut;
    if (result.status == FileWipeResult::Done && DataDigest(place, st, size) != digest)
        result = FileWipeResult::fail("The file's data changed while its slack was written: the file system did not keep "
                                      "the writes in place.");
    return result;
}

FileWipeResult WipeFileSlackAreaRaw(WipeContext& ctx, const TFileInfo& r, const std::vector<std::int64_t>& chain,
                                    WipeMethodChoice how) {
    FatVolume& volume = ctx.volume;
    const FatGeometry& g = volume.Geometry();
    const std::uint32_t bpc = g.BytesPerCluster;
    if (bpc == 0 || r.Size % bpc == 0) return FileWipeResult::ok();
    if (std::string changed = CheckLiveFileOnDisk(volume, r, chain); !changed.empty())
        return FileWipeResult::fail(changed + " Reload drive to refresh the file tree.");
    const std::size_t index = r.Size / bpc;
    if (index >= chain.size()) return FileWipeResult::fail("Its cluster chain is shorter than its size.");
    // The sectors from the one holding the end of the data to the end of the last cluster; the
    // data bytes in the first of them are written back as they were read inside the lock.
    const std::uint32_t inCluster = r.Size % bpc;
    const std::uint64_t firstByte = static_cast<std::uint64_t>(volume.ClusterToSector(chain[index])) * g.BytesPerSector +
                                    inCluster / g.BytesPerSector * g.BytesPerSector;
    const std::size_t dataBytes = inCluster % g.BytesPerSector;
    const std::size_t slack = bpc - inCluster;
    std::vector<std::uint8_t> sectors(dataBytes + slack);
    if (!RawTransfer(volume, false, firstByte, sectors.data(), sectors.size())) return FileWipeResult::fail("Error reading cluster " + std::to_string(chain[index]));
    const int passes = wipe::WipePassCount(how.method);
    for (int p = 1; p <= passes; ++p) {
        if (how.verify && p == passes) ctx.stream.SaveWipeState();
        ctx.stream.FillWipeBuffer(how.method, p, slack, sectors.data() + dataBytes);
        if (!RawTransfer(volume, true, firstByte, sectors.data(), sectors.size()) || !volume.Raw().FlushVolume(g.DriveLetter))
            return FileWipeResult::fail("Error writing to cluster " + std::to_string(chain[index]));
    }
    if (how.verify) {
        ctx.stream.RestoreWipeState();
        std::vector<std::uint8_t> want(slack), got(sectors.size());
        ctx.stream.FillWipeBuffer(how.method, passes, slack, want.data());
        if (platform::VolumeSource* src = volume.Raw().Source(g.DriveLetter)) src->dropCache();
        if (!RawTransfer(volume, false, firstByte, got.data(), got.size()) ||
            !std::equal(want.begin(), want.end(), got.begin() + static_cast<std::ptrdiff_t>(dataBytes)))
            return FileWipeResult::fail("Error verifying cluster " + std::to_string(chain[index]));
    }
    return FileWipeResult::ok();
}

// ---- The commands ----------------------------------------------------------------------------------

WriteOutcome WipeFileData(WipeContext& ctx, const std::vector<std::int32_t>& selection) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    std::vector<TFileInfo*> chosen;
    if (!WipeSelection(ctx, selection, "Cannot wipe directories, volume labels, or erased files.", &chosen)) return out;

    wipe::FileWipeData data;
    data.panel = chosen.size() == 1 ? "Wipe " + chosen.front()->Name + "?"
                                    : "Wipe the " + std::to_string(chosen.size()) + " selected files?";
    if (!port.runDialog(wipe::kFileWipeDialog, data)) return out;
    const WipeMethodChoice how{data.method, data.verify};
    bool purge = data.purge;
    const bool mounted = !ctx.mountPoint.empty();
    if (mounted && !MountHoldsVolume(ctx.mountPoint, volume)) {
        port.error(MountMismatchText(ctx.mountPoint, volume.Geometry()));
        out.failed = true;
        return out;
    }
    // The purge writes raw, which the lock refuses while the drive is mounted: say so first.
    if (purge && mounted) {
        if (!port.confirm(MountedPurgeText(volume))) return out;
        purge = false;
    }

    std::string error;
    int wiped = 0;
    bool cancelled = false;
    {
        ops::ProgressScope progress(port, {"File Wipe", ""});
        std::unique_ptr<DriveWriteLock> lock;
        if (!mounted || purge) {
            lock = std::make_unique<DriveWriteLock>(volume, port);
            if (!lock->held()) {
                out.lockRefused = true;
                return out;
            }
        }
        out.ran = true;
        volume.ResetDiskFatCache();
        const ChainSet chains = ChainsOf(volume, chosen, !mounted);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            TFileInfo& r = *chosen[i];
            if (!progress.keepGoing()) {
                cancelled = true;
                break;
            }
            const std::string full = FullName(r);
            progress.text(full);
            if (IsReadOnly(r)) {
                if (!data.wipeReadOnly) {
                    error = "No permission to wipe readonly file: " + full;
                    if (ctx.report) ctx.report->failed("not wiped: " + full + ": read-only");
                    break;
                }
                std::string why;
                if (mounted) {
                    // The read-only attribute is the write permission on this system.
                    MountedFile place;
                    struct stat st {};
                    if (place.openParent(ctx.mountPoint, ctx.volume.Files(), r) && ::fstatat(place.dirFd(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                        ::fchmodat(place.dirFd(), place.leaf().c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
                } else {
                    why = ClearAttributesOnDisk(volume, r);
                }
                if (!why.empty()) {
                    error = WithReason("Error wiping " + full, why);
                    if (ctx.report) ctx.report->failed("not wiped: " + full + ": " + why);
                    break;
                }
                r.attributes = 0;
            }
            FileWipeResult result;
            if (mounted) {
                result = WipeFileContents(ctx, r, how, &progress);
            } else if (!ChainIsExclusive(chains.claims, r, chains.chains[i])) {
                result = FileWipeResult::fail(kSharedClusters);
            } else {
                result = WipeFileContentsRaw(ctx, r, chains.chains[i], how, &progress);
            }
            if (result.status == FileWipeResult::Cancelled) {
                cancelled = true;
                if (ctx.report) ctx.report->cancelled("cancelled: " + full + " (partly overwritten, not deleted)");
                break;
            }
            if (result.status == FileWipeResult::Failed) {
                error = WithReason("Error wiping " + full, result.reason);
                if (ctx.report) ctx.report->failed("not wiped: " + full + (result.reason.empty() ? "" : ": " + result.reason));
                break;
            }
            volume.MarkClustersFree(chains.chains[i]);
            MarkRecordDeleted(r);
            ++wiped;
            if (ctx.report) ctx.report->done("wiped: " + full);
            if (purge) {
                error = PurgeRecord(volume, r);
                if (!error.empty()) {
                    if (ctx.report) ctx.report->failed("not purged: " + full + ": " + error);
                    break;
                }
                if (ctx.report) ctx.report->done("purged: " + full);
            }
        }
        if (lock && !lock->release() && error.empty()) error = FlushFailedText(volume);
        progress.close();
    }
    if (!error.empty()) port.error(error);
    if (wiped > 0 && ctx.recordsChanged) ctx.recordsChanged();
    out.items = wiped;
    FinishCommand(ctx, out, {}, {"Files wiped: " + std::to_string(wiped)}, cancelled);
    out.failed = !error.empty();
    return out;
}

WriteOutcome WipeFileSlack(WipeContext& ctx, const std::vector<std::int32_t>& selection) {
    WriteOutcome out;
    ui::UiPort& port = ctx.port;
    FatVolume& volume = ctx.volume;
    std::vector<TFileInfo*> chosen;
    if (!WipeSelection(ctx, selection, "Cannot wipe slack in directories, volume labels, or erased files.", &chosen)) return out;

    wipe::SlackWipeData data;
    data.panel = "Files selected: " + std::to_string(chosen.size());
    if (!port.runDialog(wipe::kSlackWipeDialog, data)) return out;
    const WipeMethodChoice how{data.method, data.verify};
    const bool mounted = !ctx.mountPoint.empty();
    if (mounted && !MountHoldsVolume(ctx.mountPoint, volume)) {
        port.error(MountMismatchText(ctx.mountPoint, volume.Geometry()));
        out.failed = true;
        return out;
    }

    std::string error;
    int done = 0;
    bool cancelled = false;
    {
        ops::ProgressScope progress(port, {"Slack Wipe", ""});
        std::unique_ptr<DriveWriteLock> lock;
        if (!mounted) {
            lock = std::make_unique<DriveWriteLock>(volume, port);
            if (!lock->held()) {
                out.lockRefused = true;
                return out;
            }
            volume.ResetDiskFatCache();
        }
        out.ran = true;
        const ChainSet chains = ChainsOf(volume, chosen, !mounted);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const TFileInfo* r = chosen[i];
            if (!progress.keepGoing()) {
                cancelled = true;
                break;
            }
            const std::string full = FullName(*r);
            progress.text(full);
            // A read-only file cannot be opened for writing: its slack is not wiped.
            FileWipeResult result = IsReadOnly(*r) ? FileWipeResult::fail("It is read-only.")
                                    : mounted      ? WipeFileSlackArea(ctx, *r, how)
                                    : !ChainIsExclusive(chains.claims, *r, chains.chains[i])
                                        ? FileWipeResult::fail(kSharedClusters)
                                        : WipeFileSlackAreaRaw(ctx, *r, chains.chains[i], how);
            if (result.status != FileWipeResult::Done) {
                error = WithReason("Error wiping slack in " + full, result.reason);
                if (ctx.report) ctx.report->failed("slack not wiped: " + full + (result.reason.empty() ? "" : ": " + result.reason));
                break;
            }
            ++done;
            if (ctx.report) ctx.report->done("slack wiped: " + full);
        }
        if (lock && !lock->release() && error.empty()) error = FlushFailedText(volume);
        progress.close();
    }
    if (ctx.clusterBufferReleased) ctx.clusterBufferReleased();
    out.items = done;
    FinishCommand(ctx, out, error, {"Slack wiped in " + std::to_string(done) + " file" + (done == 1 ? "" : "s")}, cancelled);
    return out;
}

}  // namespace tw::fat
