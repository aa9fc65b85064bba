#include "shared/wipe/file_wipe_workers.h"

#include "shared/wipe/raw_pass_engine.h"
#include "shared/wipe/unique_fd.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tw::wipe {
namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

using Fd = UniqueFd;

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Blocks of whole units, about a megabyte each.
std::size_t BlockBytesFor(std::size_t unit) { return unit == 0 ? kBlockBytes : std::max<std::size_t>(1, kBlockBytes / unit) * unit; }

// The file's times as found before the wipe: access and modification, and where the file system
// offers its own record of times as an extended attribute (ntfs-3g: creation, modification,
// access and record change), that record too.
constexpr const char* kFsTimes = "system.ntfs_times";
struct KeptTimes {
    struct timespec access {}, modification {};
    std::array<char, 32> fsTimes{};
    ssize_t fsTimesBytes = -1;
};

KeptTimes KeepTimes(int fd, const struct stat& st) {
    KeptTimes t;
    t.access = st.st_atim;
    t.modification = st.st_mtim;
    t.fsTimesBytes = ::fgetxattr(fd, kFsTimes, t.fsTimes.data(), t.fsTimes.size());
    return t;
}

void SetTimesBack(int fd, const KeptTimes& t) {
    const struct timespec times[2] = {t.access, t.modification};
    ::futimens(fd, times);
    if (t.fsTimesBytes > 0) ::fsetxattr(fd, kFsTimes, t.fsTimes.data(), std::size_t(t.fsTimesBytes), 0);
}

// The listed file under its folder, checked to be a regular file of the listed size. `st`
// identifies it for every later open.
FileWipeResult FindListedFile(const MountedFile& place, const ListedFile& file, struct stat& st, KeptTimes& times) {
    Fd fd(place.open(O_RDONLY));
    if (!fd.ok()) return FileWipeResult::fail(SystemError("open"));
    if (::fstat(fd.get(), &st) != 0) return FileWipeResult::fail(SystemError("stat"));
    if (static_cast<std::uint64_t>(st.st_size) != file.size)
        return FileWipeResult::fail("Its size changed since the drive was loaded. Reload drive to refresh the file tree.");
    times = KeepTimes(fd.get(), st);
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

}  // namespace

std::string WithReason(std::string text, const std::string& reason) { return reason.empty() ? text : text + "\r\r" + reason; }

bool DataWipeGoesOn(const FileWipeResult& result, const std::string& full, ops::Report& report, std::string& error,
                    bool& cancelled) {
    if (result.status == FileWipeResult::Cancelled) {
        cancelled = true;
        report.cancelled("cancelled: " + full + " (partly overwritten, not deleted)");
        return false;
    }
    if (result.status == FileWipeResult::Failed) {
        error = WithReason("Error wiping " + full, result.reason);
        report.failed("not wiped: " + full + (result.reason.empty() ? "" : ": " + result.reason));
        return false;
    }
    return true;
}

std::string FolderNotOpenedText(const std::string& mountPoint) { return "Its folder cannot be opened under " + mountPoint + "."; }

FileWipeResult RunWipePasses(WipeStream& stream, WipeMethodChoice how, std::uint64_t total, std::size_t unit,
                             const std::function<std::unique_ptr<ops::BlockSink>()>& writeSink,
                             const std::function<std::unique_ptr<ops::VerifySink>()>& verifySink,
                             ops::ProgressScope* progress) {
    const int passes = WipePassCount(how.method);
    const std::size_t block = BlockBytesFor(unit);
    auto step = [&](std::uint64_t) { return !progress || progress->keepGoing(); };
    for (int p = 1; p <= passes; ++p) {
        if (how.verify && p == passes) stream.SaveWipeState();
        PassUnits units(stream, how.method, p, unit);
        ops::PatternSource source(total, [&units](std::span<std::uint8_t> s) { units.take(s); });
        std::unique_ptr<ops::BlockSink> sink = writeSink();
        const ops::CopyOutcome c = ops::CopyBlocks(source, *sink, block, step);
        if (c.status == ops::CopyStatus::Cancelled) return FileWipeResult::cancel();
        if (c.status != ops::CopyStatus::Done || c.bytes != total) return FileWipeResult::fail(sink->failure());
        if (!sink->finish()) return FileWipeResult::fail(sink->failure());
    }
    if (!how.verify) return FileWipeResult::ok();
    stream.RestoreWipeState();
    PassUnits units(stream, how.method, passes, unit);
    ops::PatternSource source(total, [&units](std::span<std::uint8_t> s) { units.take(s); });
    std::unique_ptr<ops::VerifySink> check = verifySink();
    const ops::CopyOutcome c = ops::CopyBlocks(source, *check, block, step);
    if (c.status == ops::CopyStatus::Cancelled) return FileWipeResult::cancel();
    if (c.status != ops::CopyStatus::Done || c.bytes != total)
        return FileWipeResult::fail("Verification failed: " + check->failure());
    return FileWipeResult::ok();
}

FileWipeResult WipeFileContents(const MountedFile& place, const ListedFile& file, WipeStream& stream, WipeMethodChoice how,
                                ops::ProgressScope* progress) {
    struct stat st {};
    KeptTimes times;
    if (FileWipeResult found = FindListedFile(place, file, st, times); found.status != FileWipeResult::Done) return found;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint32_t bpc = file.clusterBytes;
    if (size > 0) {
        // Whole clusters: the last unit also covers the slack behind the end of the data. Data
        // inside the file record has no cluster: one unit of exactly its size.
        const std::uint64_t total = file.resident || bpc == 0 ? size : (size + bpc - 1) / bpc * bpc;
        const std::size_t unit = file.resident || bpc == 0 ? static_cast<std::size_t>(size) : bpc;
        FileWipeResult passes = RunWipePasses(
            stream, how, total, unit,
            [&] { return std::make_unique<ops::DescriptorSink>(ReopenSame(place, st, O_RDWR), 0, true); },
            [&] { return FileVerifier(place, st, 0, total); }, progress);
        if (passes.status != FileWipeResult::Done) return passes;
    }
    Fd fd(ReopenSame(place, st, O_RDWR));
    if (!fd.ok()) return FileWipeResult::fail(SystemError("open"));
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return FileWipeResult::fail(SystemError("truncate"));
    SetTimesBack(fd.get(), times);
    if (!fd.close()) return FileWipeResult::fail(SystemError("close"));
    if (!place.unlink()) return FileWipeResult::fail(SystemError("delete"));
    return FileWipeResult::ok();
}

FileWipeResult WipeFileSlackArea(const MountedFile& place, const ListedFile& file, WipeStream& stream, WipeMethodChoice how) {
    struct stat st {};
    KeptTimes times;
    if (FileWipeResult found = FindListedFile(place, file, st, times); found.status != FileWipeResult::Done) return found;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint32_t bpc = file.clusterBytes;
    // Cut back to its size and its times set back, also after a failed pass: no wipe bytes stay
    // in the file.
    auto cutBack = [&]() {
        Fd fd(ReopenSame(place, st, O_RDWR));
        if (!fd.ok()) return FileWipeResult::fail(SystemError("open"));
        struct stat now {};
        if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0 || ::fstat(fd.get(), &now) != 0 ||
            static_cast<std::uint64_t>(now.st_size) != size)
            return FileWipeResult::fail(SystemError("truncate"));
        SetTimesBack(fd.get(), times);
        return fd.close() ? FileWipeResult::ok() : FileWipeResult::fail(SystemError("close"));
    };
    if (bpc == 0 || size % bpc == 0) return cutBack();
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
    const int passes = WipePassCount(how.method);
    std::vector<std::uint8_t> buf(slack + 1);
    FileWipeResult result = FileWipeResult::ok();
    for (int p = 1; p <= passes && result.status == FileWipeResult::Done; ++p) {
        if (how.verify && p == passes) stream.SaveWipeState();
        buf[0] = last;
        stream.FillWipeBuffer(how.method, p, slack, buf.data() + 1);
        ops::DescriptorSink sink(ReopenSame(place, st, O_RDWR), size - 1, true);
        if (!sink.write(buf) || !sink.finish()) result = FileWipeResult::fail(sink.failure());
    }
    if (result.status == FileWipeResult::Done && how.verify) {
        stream.RestoreWipeState();
        stream.FillWipeBuffer(how.method, passes, slack, buf.data() + 1);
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

FileWipeResult WipeSlackRaw(const RawSlackPlace& at, WipeStream& stream, WipeMethodChoice how) {
    const std::uint32_t bps = at.sectorBytes, bpc = at.clusterBytes;
    if (bps == 0 || bpc == 0 || at.dataBytes == 0 || at.dataBytes >= bpc) return FileWipeResult::ok();
    // Whole sectors: the file's bytes in the sector where the slack begins go back as they are.
    RawRun run;
    run.offset = at.clusterOffset + at.dataBytes / bps * bps;
    run.bytes = at.dataBytes % bps + (bpc - at.dataBytes);
    run.firstUnit = at.cluster;
    if (at.dataBytes % bps != 0) {
        std::vector<std::uint8_t> sector(bps);
        if (!at.read(run.offset, sector.data(), sector.size()))
            return FileWipeResult::fail("Error reading cluster " + std::to_string(at.cluster));
        run.kept.assign(sector.begin(), sector.begin() + at.dataBytes % bps);
    }
    RawPassJob job;
    job.runs.push_back(std::move(run));
    // The slack is one unit of its own size: each pass draws exactly its bytes from the stream.
    job.unitBytes = bpc - at.dataBytes;
    job.method = how.method;
    job.verify = how.verify;
    job.flushFailedText = "Error writing to cluster " + std::to_string(at.cluster);
    RawVolumeAccess access;
    access.write = [&at](std::uint64_t offset, std::span<const std::uint8_t> data) {
        return at.write(offset, const_cast<std::uint8_t*>(data.data()), data.size());
    };
    access.flush = at.flush;
    access.readFromMedium = [&at](std::uint64_t offset, std::span<std::uint8_t> into) {
        if (at.readFromMedium) return at.readFromMedium(offset, into.data(), into.size());
        if (at.dropCache) at.dropCache();
        return at.read(offset, into.data(), into.size());
    };
    const RawPassResult r = RunRawPasses(job, access, stream);
    return r.status == RawPassResult::Done ? FileWipeResult::ok() : FileWipeResult::fail(r.error);
}

}  // namespace tw::wipe
