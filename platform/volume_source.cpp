#include "platform/volume_source.h"
#include "platform/device_grants.h"
#include "platform/ewf_source.h"
#include "platform/volume_problem.h"
#include "platform/volume_users.h"
#include "platform/write_tally.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::platform {

// ---------------------------------------------------------------------------------------------
// Sessions

VolumeSource::~VolumeSource() {
    // A derived source ends its session in its own destructor; this only keeps a session that
    // outlives its source from reaching it.
    if (session_) session_->source_ = nullptr;
}

std::unique_ptr<WriteSession> VolumeSource::beginWriteSession(std::string* why) {
    if (session_) {
        if (why) *why = kVolumeInUse;
        return nullptr;
    }
    if (!acquireWriteAccess(why)) return nullptr;
    std::unique_ptr<WriteSession> s(new WriteSession(*this));
    session_ = s.get();
    return s;
}

WriteSession::~WriteSession() { end(); }

namespace {

// How deep the writes in progress are nested: a partition's session writes through its disk's, and
// a test's fault-injecting source through the one it wraps. Only the outermost write counts.
thread_local int writeDepth = 0;

// The crash tests' kill point: with TARNWICK_KILL_AFTER_WRITE=n the process ends by SIGKILL right
// after its n-th raw write reached the source, as a kill or a power cut at that point would. Every
// raw write of both programs passes through a session, whichever loop or command made it.
struct KillPoint {
    bool landed = false;
    KillPoint() { ++writeDepth; }
    ~KillPoint() {
        static const long long killAfter = [] {
            const char* v = std::getenv("TARNWICK_KILL_AFTER_WRITE");
            return v ? std::atoll(v) : 0LL;
        }();
        static std::atomic<long long> writes{0};
        if (--writeDepth == 0 && landed && killAfter > 0 && ++writes == killAfter) ::raise(SIGKILL);
    }
    KillPoint(const KillPoint&) = delete;
    KillPoint& operator=(const KillPoint&) = delete;
};

}  // namespace

bool WriteSession::write(std::uint64_t offset, const void* buf, std::size_t len) {
    KillPoint point;
    if (!source_) return false;
    if (offset > source_->size() || len > source_->size() - offset) {
        failed_ = true;
        return false;
    }
    if (len == 0) return true;
    if (plan_ && !plan_->covers(offset, len)) {
        if (!outside_) outside_ = offset;
        failed_ = true;
        return false;
    }
    if (!stillHeld()) return false;
    if (!source_->writeLocked(offset, buf, len)) {
        failed_ = true;
        return false;
    }
    bytesWritten_ += len;
    point.landed = true;
    CountWrittenBytes(len);
    return true;
}

bool WriteSession::stillHeld() {
    if (!source_) return false;
    if (!stopped_.empty()) return false;
    std::string why;
    if (source_->keepsWriteAccess(&why)) return true;
    stopped_ = why.empty() ? kOpenedWhileWriting : why;
    failed_ = true;
    // The command line tells the user after the command, whatever the command made of it.
    NoteSourceProblem(stopped_);
    return false;
}

bool WriteSession::flush() {
    if (!source_) return false;
    if (source_->flushLocked()) return true;
    failed_ = true;
    return false;
}

bool WriteSession::end() {
    if (!source_) return false;
    const bool flushed = source_->flushLocked();
    source_->releaseWriteAccess();
    source_->session_ = nullptr;
    source_ = nullptr;
    return flushed && !failed_;
}

// ---------------------------------------------------------------------------------------------
// Image files and block devices

namespace {

// Loops over short transfers; pread/pwrite may move fewer bytes than asked on devices.
bool transferAll(int fd, std::uint64_t offset, void* buf, std::size_t len, bool isWrite) {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (len > 0) {
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
        ssize_t n = isWrite ? ::pwrite(fd, p, len, static_cast<off_t>(offset))
                            : ::pread(fd, p, len, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;  // end of source
        p += n;
        offset += static_cast<std::uint64_t>(n);
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

class FileVolumeSource final : public VolumeSource {
public:
    FileVolumeSource(int fd, std::string path, SourceKind kind, std::uint64_t size, const struct stat& st,
                     std::uint32_t sectorSize, WriteOpener openForWriting)
        : fd_(fd),
          openForWriting_(std::move(openForWriting)),
          path_(std::move(path)),
          kind_(kind),
          size_(size),
          st_(st),
          sectorSize_(sectorSize) {}
    ~FileVolumeSource() override {
        if (directFd_ >= 0) ::close(directFd_);
        directFd_ = -1;
        if (mediumFd_ >= 0) ::close(mediumFd_);
        if (rwFd_ >= 0) {
            ::fsync(rwFd_);
            releaseWriteAccess();
        }
        if (fd_ >= 0) ::close(fd_);
    }

    bool read(std::uint64_t offset, void* buf, std::size_t len) override {
        if (len == 0) return offset <= size_;
        if (offset > size_ || len > size_ - offset) return false;
        return transferAll(fd_, offset, buf, len, false);
    }
    std::uint64_t size() const override { return size_; }
    SourceKind kind() const override { return kind_; }
    const std::string& path() const override { return path_; }
    bool isHole(std::uint64_t offset, std::uint64_t len) const override {
        if (kind_ != SourceKind::Image || len == 0 || offset > size_ || len > size_ - offset) return false;
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
        // The next stored data at or after the offset (the descriptor's position is not used
        // by reads, which all give their own offsets).
        const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
        if (data < 0) return errno == ENXIO;  // no data up to the end of the file
        return static_cast<std::uint64_t>(data) >= offset + len;
    }
    std::uint32_t logicalSectorSize() const override { return sectorSize_; }

    bool readFromMedium(std::uint64_t offset, void* buf, std::size_t len) override {
        if (len == 0) return offset <= size_;
        if (offset > size_ || len > size_ - offset) return false;
        openMediumReader();
        if (mediumFd_ >= 0) {
            if (readDirect(offset, static_cast<std::uint8_t*>(buf), len)) return true;
            // A file system that refuses direct transfers: the cache dropped instead, from now on.
            if (errno != EINVAL) return false;
            ::close(mediumFd_);
            mediumFd_ = -1;
        }
        dropCache();
        return read(offset, buf, len);
    }

protected:
    bool acquireWriteAccess(std::string* why) override {
        auto refuse = [&](int fd, const std::string& text) {
            if (fd >= 0) ::close(fd);
            if (why) *why = text;
            return false;
        };
        int fd = -1;
        if (openForWriting_) {
            fd = openForWriting_(why);
            if (fd < 0) return false;
            // Whoever handed the descriptor over: it must be this very volume, open for writing.
            struct stat now {};
            const bool same = ::fstat(fd, &now) == 0 &&
                              (kind_ == SourceKind::BlockDevice
                                   ? S_ISBLK(now.st_mode) && now.st_rdev == st_.st_rdev
                                   : S_ISREG(now.st_mode) && now.st_dev == st_.st_dev && now.st_ino == st_.st_ino);
            const int flags = ::fcntl(fd, F_GETFL);
            if (!same || flags < 0 || (flags & O_ACCMODE) != O_RDWR)
                return refuse(fd, "The drive cannot be opened for writing.");
            if (kind_ == SourceKind::Image && ::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(fd, kVolumeInUse);
        } else if (kind_ == SourceKind::BlockDevice) {
            // O_EXCL on a block device is refused by the kernel while it (or, for a whole disk,
            // one of its partitions) is mounted or claimed by another exclusive user.
            fd = ::open(path_.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                if (error == EBUSY) return refuse(-1, kVolumeInUse);
                const std::string advice = DeviceAccessAdvice(path_, error, true);
                return refuse(-1, advice.empty() ? "The drive cannot be opened for writing."
                                                 : "Permission denied opening the drive for writing. " + advice);
            }
            struct stat now {};
            if (::fstat(fd, &now) != 0 || !S_ISBLK(now.st_mode) || now.st_rdev != st_.st_rdev)
                return refuse(fd, "The drive cannot be opened for writing.");
        } else {
            // Reopen the very file that was read, not whatever the path names now.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) return refuse(-1, errno == EACCES || errno == EROFS || errno == EPERM
                                              ? "The drive is read-only."
                                              : "The drive cannot be opened for writing.");
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(fd, kVolumeInUse);
        }
        // A FUSE mount or a loop device does not always show as a claim the kernel refuses: look
        // for mounts, loop devices and other processes that use the same volume.
        if (FindVolumeUser(st_, path_) != VolumeUse::None) return refuse(fd, kVolumeInUse);
        rwFd_ = fd;
        // Opened before the watch below, so that the session's own opening is not taken for
        // another program's.
        openMediumReader();
        watchForOpeners();
        // Large aligned writes (a wipe's runs of clusters) go past the system's cache, as dd's
        // oflag=direct does: they reach the medium at its own pace instead of filling the cache
        // first. The same file, opened again; without it every write takes the cached way.
        const std::string rw = "/proc/self/fd/" + std::to_string(rwFd_);
        directFd_ = ::open(rw.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
        return true;
    }
    bool writeLocked(std::uint64_t offset, const void* buf, std::size_t len) override {
        if (rwFd_ < 0) return false;
        if (directFd_ >= 0 && len >= kDirectMinBytes && offset % kDirectAlign == 0 && len % kDirectAlign == 0 &&
            reinterpret_cast<std::uintptr_t>(buf) % kDirectAlign == 0) {
            if (transferAll(directFd_, offset, const_cast<void*>(buf), len, true)) return true;
            // A file system that refuses direct transfers: the cached way, from now on.
            if (errno != EINVAL) return false;
            ::close(directFd_);
            directFd_ = -1;
        }
        if (!transferAll(rwFd_, offset, const_cast<void*>(buf), len, true)) return false;
        // The cached bytes start on their way to the medium now, beside the direct runs, instead
        // of all at the closing flush (which still waits for them).
        if (directFd_ >= 0) ::sync_file_range(rwFd_, static_cast<off_t>(offset), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
        return true;
    }
    bool flushLocked() override { return rwFd_ >= 0 && ::fsync(rwFd_) == 0; }
    void dropCache() override {
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
        // A device's own buffers too (a loop device's pages that its backing file no longer holds).
        if (kind_ == SourceKind::BlockDevice) ::ioctl(fd_, BLKFLSBUF, 0);
    }
    bool keepsWriteAccess(std::string* why) override {
        // An opening of the volume by anyone shows at once in the watch; without one, and for
        // users the watch cannot see (a mount of the device through another node), the full
        // search runs now and then: often enough to stop soon, rarely enough to cost nothing
        // beside the writes.
        bool opened = false;
        if (watchFd_ >= 0) {
            alignas(struct inotify_event) char events[4096];
            while (::read(watchFd_, events, sizeof events) > 0) opened = true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!opened && now - lastUserSearch_ < kUserSearchInterval) return true;
        lastUserSearch_ = now;
        if (FindVolumeUser(st_, path_) == VolumeUse::None) return true;
        if (why) *why = kOpenedWhileWriting;
        return false;
    }
    void releaseWriteAccess() override {
        if (watchFd_ >= 0) ::close(watchFd_);
        watchFd_ = -1;
        if (directFd_ >= 0) ::close(directFd_);
        directFd_ = -1;
        if (rwFd_ < 0) return;
        if (kind_ == SourceKind::Image) ::flock(rwFd_, LOCK_UN);
        ::close(rwFd_);
        rwFd_ = -1;
    }

private:
    static constexpr std::uint64_t kDirectAlign = 4096;
    static constexpr std::size_t kDirectMinBytes = 64 * 1024;
    static constexpr std::size_t kMediumChunk = 1 << 20;
    static constexpr std::chrono::milliseconds kUserSearchInterval{2000};

    void openMediumReader() {
        if (mediumFd_ >= 0 || mediumTried_) return;
        mediumTried_ = true;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        mediumFd_ = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    }
    void watchForOpeners() {
        lastUserSearch_ = std::chrono::steady_clock::now();
        watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watchFd_ < 0) return;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::inotify_add_watch(watchFd_, self.c_str(), IN_OPEN) < 0) {
            ::close(watchFd_);
            watchFd_ = -1;
        }
    }
    // [offset, offset + len) through the direct descriptor, in aligned pieces of the medium read
    // into an aligned buffer. errno says why on failure (EINVAL: direct reads refused).
    bool readDirect(std::uint64_t offset, std::uint8_t* out, std::size_t len) {
        if (!mediumBuf_) {
            mediumBuf_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kDirectAlign, kMediumChunk)));
            if (!mediumBuf_) {
                errno = ENOMEM;
                return false;
            }
        }
        const std::uint64_t end = offset + len;
        std::uint64_t at = offset / kDirectAlign * kDirectAlign;
        while (at < end) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(kMediumChunk, (end - at + kDirectAlign - 1) / kDirectAlign * kDirectAlign));
            std::size_t got = 0;
            while (got < want) {
                // The medium's last piece may be shorter than the alignment: a short read ends it.
                const ssize_t n = ::pread(mediumFd_, mediumBuf_.get() + got, want - got, static_cast<off_t>(at + got));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return false;
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
                if (got % kDirectAlign != 0) break;
            }
            const std::uint64_t from = std::max(at, offset);
            const std::uint64_t to = std::min<std::uint64_t>(end, at + want);
            if (at + got < to) {
                errno = EIO;
                return false;
            }
            std::memcpy(out + (from - offset), mediumBuf_.get() + (from - at), static_cast<std::size_t>(to - from));
            at += want;
        }
        return true;
    }

    struct FreeBuffer {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    int fd_;
    WriteOpener openForWriting_;
    int rwFd_ = -1;
    int directFd_ = -1;
    int mediumFd_ = -1;
    bool mediumTried_ = false;
    std::unique_ptr<std::uint8_t, FreeBuffer> mediumBuf_;
    int watchFd_ = -1;
    std::chrono::steady_clock::time_point lastUserSearch_{};
    std::string path_;
    SourceKind kind_;
    std::uint64_t size_;
    struct stat st_;
    std::uint32_t sectorSize_;
};

}  // namespace

std::unique_ptr<VolumeSource> openVolumeSourceOnDescriptor(int fd, const std::string& path, WriteOpener openForWriting,
                                                           std::string* error) {
    auto fail = [&](int e) -> std::unique_ptr<VolumeSource> {
        if (fd >= 0) ::close(fd);
        if (error) *error = path + ": " + (e ? std::strerror(e) : "not an image file or a block device");
        return nullptr;
    };
    if (fd < 0) return fail(EBADF);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0) return fail(errno);
    if ((mode & O_ACCMODE) == O_WRONLY) return fail(EBADF);
    std::uint64_t size = 0;
    std::uint32_t sectorSize = 512;
    SourceKind kind;
    if (S_ISBLK(st.st_mode)) {
        kind = SourceKind::BlockDevice;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) return fail(errno);
        int ss = 0;
        if (::ioctl(fd, BLKSSZGET, &ss) == 0 && ss > 0) sectorSize = static_cast<std::uint32_t>(ss);
    } else if (S_ISREG(st.st_mode)) {
        kind = SourceKind::Image;
        size = static_cast<std::uint64_t>(st.st_size);
        if (IsExpertWitnessFile(fd)) {
            ::close(fd);
            return OpenExpertWitnessImage(path, error);
        }
    } else {
        return fail(0);
    }
    return std::make_unique<FileVolumeSource>(fd, path, kind, size, st, sectorSize, std::move(openForWriting));
}

std::unique_ptr<VolumeSource> openVolumeSource(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        WriteOpener writer;
        if ((e == EACCES || e == EPERM) && (fd = OpenGrantedDevice(path, &writer)) >= 0)
            return openVolumeSourceOnDescriptor(fd, path, std::move(writer), error);
        if (error) *error = path + ": " + std::strerror(e);
        return nullptr;
    }
    return openVolumeSourceOnDescriptor(fd, path, nullptr, error);
}

// ---------------------------------------------------------------------------------------------
// Read problems

namespace {
std::mutex gProblemsMutex;
std::vector<std::string> gProblems;
}  // namespace

void NoteSourceProblem(const std::string& text) {
    std::lock_guard<std::mutex> lock(gProblemsMutex);
    // A damaged stretch is met again on every read that touches it: once is enough, and a
    // hostile image cannot grow the list without bound.
    if (gProblems.size() < 100 && std::find(gProblems.begin(), gProblems.end(), text) == gProblems.end())
        gProblems.push_back(text);
}

std::vector<std::string> TakeSourceProblems() {
    std::lock_guard<std::mutex> lock(gProblemsMutex);
    return std::exchange(gProblems, {});
}

// ---------------------------------------------------------------------------------------------
// Fault injection

FaultInjectingSource::~FaultInjectingSource() {
    if (session_) session_->end();
}

bool FaultInjectingSource::acquireWriteAccess(std::string* why) {
    if (refuseLock_) {
        if (why) *why = kVolumeInUse;
        return false;
    }
    session_ = inner_->beginWriteSession(why);
    return session_ != nullptr;
}

bool FaultInjectingSource::writeLocked(std::uint64_t offset, const void* buf, std::size_t len) {
    if (!session_) return false;
    ++writes_;
    if (writes_ == failWrite_) return false;
    if (writes_ == corruptWrite_ && len > 0) {
        std::vector<std::uint8_t> changed(static_cast<const std::uint8_t*>(buf), static_cast<const std::uint8_t*>(buf) + len);
        changed[len / 2] ^= 0x5A;
        if (!session_->write(offset, changed.data(), len)) return false;
    } else if (!session_->write(offset, buf, len)) {
        return false;
    }
    bytes_ += len;
    return true;
}

bool FaultInjectingSource::flushLocked() { return session_ && session_->flush(); }

bool FaultInjectingSource::keepsWriteAccess(std::string* why) {
    if (session_ && session_->stillHeld()) return true;
    if (why && session_) *why = session_->stopReason();
    return false;
}

void FaultInjectingSource::releaseWriteAccess() {
    if (session_) session_->end();
    session_.reset();
}

// ---------------------------------------------------------------------------------------------
// Memory

MemoryVolumeSource::MemoryVolumeSource(std::vector<std::uint8_t> bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name)) {}

MemoryVolumeSource::MemoryVolumeSource(const std::uint8_t* data, std::size_t len, std::string name)
    : bytes_(data, data + len), name_(std::move(name)) {}

bool MemoryVolumeSource::read(std::uint64_t offset, void* buf, std::size_t len) {
    ++readCount_;
    if (failReads_) return false;
    if (offset > bytes_.size() || len > bytes_.size() - offset) return false;
    if (len > 0 && offset + len > failFrom_) return false;
    if (len) std::memcpy(buf, bytes_.data() + offset, len);
    return true;
}

bool MemoryVolumeSource::readFromMedium(std::uint64_t offset, void* buf, std::size_t len) {
    ++mediumReadCount_;
    if (!read(offset, buf, len)) return false;
    if (mediumDiffers_ && mediumDiffers_->first >= offset && mediumDiffers_->first - offset < len)
        static_cast<std::uint8_t*>(buf)[mediumDiffers_->first - offset] = mediumDiffers_->second;
    return true;
}

bool MemoryVolumeSource::keepsWriteAccess(std::string* why) {
    if (loseLockAfter_ == 0 || writeCount_ < loseLockAfter_) return true;
    if (why) *why = kOpenedWhileWriting;
    return false;
}

bool MemoryVolumeSource::acquireWriteAccess(std::string* why) {
    if (!refuseLock_) return true;
    if (why) *why = refusal_;
    return false;
}

bool MemoryVolumeSource::writeLocked(std::uint64_t offset, const void* buf, std::size_t len) {
    if (++writeCount_ == failWriteNumber_) return false;
    if (offset > bytes_.size() || len > bytes_.size() - offset) return false;
    if (len) std::memcpy(bytes_.data() + offset, buf, len);
    return true;
}

bool MemoryVolumeSource::flushLocked() {
    ++flushCount_;
    return true;
}

}  // namespace tw::platform
