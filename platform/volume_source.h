// Byte-level access to one volume: an image file, a block device, or memory.
// The engines see volumes only through this interface. Offsets are 64-bit byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw::platform {

enum class SourceKind { Image, BlockDevice, Memory };

class VolumeSource {
public:
    virtual ~VolumeSource() = default;

    // True when exactly `len` bytes were transferred. A read that reaches past the end of the
    // source transfers nothing and fails.
    virtual bool read(std::uint64_t offset, void* buf, std::size_t len) = 0;
    virtual bool write(std::uint64_t offset, const void* buf, std::size_t len) = 0;

    // Size in bytes of the source (an image's file size, a device's size).
    virtual std::uint64_t size() const = 0;

    // Exclusive lock for raw writes. On a block device the kernel refuses it while the device
    // is mounted; an image must not back a known mount. On refusal `why` says what stood in the way.
    virtual bool lock(std::string* why) = 0;
    virtual bool unlock() = 0;
    virtual bool isLocked() const = 0;
    virtual bool flush() = 0;

    virtual SourceKind kind() const = 0;
    virtual const std::string& path() const = 0;
    virtual bool writable() const = 0;
};

// Opens an image file or a block device (decided by stat). Opened read-write when possible,
// read-only otherwise; `error` receives the reason on failure.
std::unique_ptr<VolumeSource> openVolumeSource(const std::string& path, std::string* error = nullptr);

// A volume held in memory, for tests and fuzzing. Writes change the held bytes.
class MemoryVolumeSource final : public VolumeSource {
public:
    explicit MemoryVolumeSource(std::vector<std::uint8_t> bytes, std::string name = "memory");
    MemoryVolumeSource(const std::uint8_t* data, std::size_t len, std::string name = "memory");

    bool read(std::uint64_t offset, void* buf, std::size_t len) override;
    bool write(std::uint64_t offset, const void* buf, std::size_t len) override;
    std::uint64_t size() const override { return bytes_.size(); }
    bool lock(std::string* why) override;
    bool unlock() override;
    bool isLocked() const override { return locked_; }
    bool flush() override { return true; }
    SourceKind kind() const override { return SourceKind::Memory; }
    const std::string& path() const override { return name_; }
    bool writable() const override { return true; }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    // Test hooks: make reads or the lock fail, count reads.
    void setFailReads(bool fail) { failReads_ = fail; }
    void setRefuseLock(bool refuse) { refuseLock_ = refuse; }
    std::uint64_t readCount() const { return readCount_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::string name_;
    bool locked_ = false;
    bool failReads_ = false;
    bool refuseLock_ = false;
    std::uint64_t readCount_ = 0;
};

}  // namespace tw::platform
