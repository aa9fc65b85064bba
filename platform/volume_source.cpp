#include "platform/volume_source.h"
#include "platform/drive_table.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::platform {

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
    FileVolumeSource(int fd, std::string path, SourceKind kind, bool writable, std::uint64_t size)
        : fd_(fd), path_(std::move(path)), kind_(kind), writable_(writable), size_(size) {}
    ~FileVolumeSource() override {
        unlock();
        if (fd_ >= 0) ::close(fd_);
    }

    bool read(std::uint64_t offset, void* buf, std::size_t len) override {
        if (len == 0) return offset <= size_;
        if (offset > size_ || len > size_ - offset) return false;
        return transferAll(fd_, offset, buf, len, false);
    }
    bool write(std::uint64_t offset, const void* buf, std::size_t len) override {
        if (!writable_) return false;
        if (len == 0) return offset <= size_;
        if (offset > size_ || len > size_ - offset) return false;
        int fd = exclFd_ >= 0 ? exclFd_ : fd_;
        return transferAll(fd, offset, const_cast<void*>(buf), len, true);
    }
    std::uint64_t size() const override { return size_; }

    bool lock(std::string* why) override {
        if (locked_) return true;
        if (!writable_) {
            if (why) *why = "The drive is read-only.";
            return false;
        }
        if (kind_ == SourceKind::BlockDevice) {
            // O_EXCL on a block device is refused by the kernel while it is mounted or held.
            int fd = ::open(path_.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
            if (fd < 0) {
                if (why) *why = "The drive is mounted or in use.";
                return false;
            }
            exclFd_ = fd;
        } else {
            if (!findMountPoint(path_).empty() || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
                if (why) *why = "The drive is mounted or in use.";
                return false;
            }
        }
        locked_ = true;
        return true;
    }
    bool unlock() override {
        if (!locked_) return false;
        if (exclFd_ >= 0) {
            ::fsync(exclFd_);
            ::close(exclFd_);
            exclFd_ = -1;
        } else {
            ::flock(fd_, LOCK_UN);
        }
        locked_ = false;
        return true;
    }
    bool isLocked() const override { return locked_; }
    bool flush() override {
        int fd = exclFd_ >= 0 ? exclFd_ : fd_;
        return ::fsync(fd) == 0;
    }
    SourceKind kind() const override { return kind_; }
    const std::string& path() const override { return path_; }
    bool writable() const override { return writable_; }

private:
    int fd_;
    int exclFd_ = -1;
    std::string path_;
    SourceKind kind_;
    bool writable_;
    std::uint64_t size_;
    bool locked_ = false;
};

}  // namespace

std::unique_ptr<VolumeSource> openVolumeSource(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<VolumeSource> {
        if (error) *error = path + ": " + what;
        return nullptr;
    };
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return fail(std::strerror(e));
    }
    std::uint64_t size = 0;
    SourceKind kind;
    if (S_ISBLK(st.st_mode)) {
        kind = SourceKind::BlockDevice;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
            int e = errno;
            ::close(fd);
            return fail(std::strerror(e));
        }
    } else if (S_ISREG(st.st_mode)) {
        kind = SourceKind::Image;
        size = static_cast<std::uint64_t>(st.st_size);
    } else {
        ::close(fd);
        return fail("not an image file or a block device");
    }
    return std::make_unique<FileVolumeSource>(fd, path, kind, writable, size);
}

MemoryVolumeSource::MemoryVolumeSource(std::vector<std::uint8_t> bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name)) {}

MemoryVolumeSource::MemoryVolumeSource(const std::uint8_t* data, std::size_t len, std::string name)
    : bytes_(data, data + len), name_(std::move(name)) {}

bool MemoryVolumeSource::read(std::uint64_t offset, void* buf, std::size_t len) {
    ++readCount_;
    if (failReads_) return false;
    if (offset > bytes_.size() || len > bytes_.size() - offset) return false;
    if (len) std::memcpy(buf, bytes_.data() + offset, len);
    return true;
}

bool MemoryVolumeSource::write(std::uint64_t offset, const void* buf, std::size_t len) {
    if (offset > bytes_.size() || len > bytes_.size() - offset) return false;
    if (len) std::memcpy(bytes_.data() + offset, buf, len);
    return true;
}

bool MemoryVolumeSource::lock(std::string* why) {
    if (refuseLock_) {
        if (why) *why = "The drive is mounted or in use.";
        return false;
    }
    locked_ = true;
    return true;
}

bool MemoryVolumeSource::unlock() {
    bool was = locked_;
    locked_ = false;
    return was;
}

}  // namespace tw::platform
