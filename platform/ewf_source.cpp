#include "platform/ewf_source.h"

#include "platform/digests.h"

#include <libewf.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace tw::platform {
namespace {

// The first line of libewf's error backtrace is the deepest cause; its "function: " prefix
// means nothing to a user.
std::string TakeError(libewf_error_t** error) {
    if (!error || !*error) return "unknown error";
    char text[2048] = {};
    libewf_error_backtrace_sprint(*error, text, sizeof text);
    libewf_error_free(error);
    std::string s(text);
    s = s.substr(0, s.find('\n'));
    if (auto colon = s.find(": "); colon != std::string::npos && s.compare(0, 7, "libewf_") == 0) s.erase(0, colon + 2);
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    return s.empty() ? "unknown error" : s;
}

// One open set of segment files.
class EwfHandle {
public:
    EwfHandle() = default;
    EwfHandle(const EwfHandle&) = delete;
    EwfHandle& operator=(const EwfHandle&) = delete;
    ~EwfHandle() {
        if (!handle_) return;
        libewf_handle_close(handle_, nullptr);
        libewf_handle_free(&handle_, nullptr);
    }

    bool open(const std::string& path, std::string* error) {
        auto fail = [&](const std::string& why) {
            const std::string text = path + ": the Expert Witness image cannot be opened: " + why + ".";
            NoteSourceProblem(text);
            if (error) *error = text;
            return false;
        };
        libewf_error_t* e = nullptr;
        char** names = nullptr;
        int count = 0;
        if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &e) != 1)
            return fail(TakeError(&e));
        if (libewf_handle_initialize(&handle_, &e) != 1) {
            libewf_glob_free(names, count, nullptr);
            return fail(TakeError(&e));
        }
        const int opened = libewf_handle_open(handle_, names, count, LIBEWF_OPEN_READ, &e);
        libewf_glob_free(names, count, nullptr);
        if (opened != 1) {
            libewf_handle_free(&handle_, nullptr);
            return fail("a segment file is missing, cut short or damaged (" + TakeError(&e) + ")");
        }
        // libewf opens a set with a missing or cut segment and reads zeros where it is gone.
        if (libewf_handle_segment_files_corrupted(handle_, nullptr) != 0)
            return fail("a segment file is missing or cut short");
        size64_t size = 0;
        if (libewf_handle_get_media_size(handle_, &size, &e) != 1) return fail(TakeError(&e));
        size_ = size;
        std::uint32_t bps = 0;
        if (libewf_handle_get_bytes_per_sector(handle_, &bps, nullptr) == 1 && bps) bytesPerSector_ = bps;
        return true;
    }

    std::uint64_t size() const { return size_; }
    std::uint32_t bytesPerSector() const { return bytesPerSector_; }

    enum class Read { Ok, Damaged, Failed };
    // Reads exactly `len` bytes. Damaged: a chunk that the read touched fails its checksum
    // (libewf hands out such a chunk's bytes as they are). Not Ok: the reason is in `problem`.
    Read read(std::uint64_t offset, void* buf, std::size_t len, std::string* problem) {
        libewf_error_t* e = nullptr;
        const ssize_t n = libewf_handle_read_random(handle_, buf, len, static_cast<off64_t>(offset), &e);
        if (n < 0 || static_cast<std::size_t>(n) != len) {
            *problem = "the image cannot be read at byte " + std::to_string(offset) + ": " +
                       (n < 0 ? TakeError(&e) : std::string("the media ends early"));
            return Read::Failed;
        }
        collectDamage();
        for (const auto& [first, end] : damaged_) {
            if (first < offset + len && offset < end) {
                *problem = "bytes " + std::to_string(first) + " to " + std::to_string(end - 1) +
                           " of the media fail their checksum: a segment file of the image is damaged";
                return Read::Damaged;
            }
        }
        return Read::Ok;
    }

    // Damaged byte ranges [first, end) seen so far.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& damaged() const { return damaged_; }

    bool storedMd5(std::string* hex) {
        std::uint8_t d[16];
        if (libewf_handle_get_md5_hash(handle_, d, sizeof d, nullptr) != 1) return false;
        *hex = HexText(d, sizeof d);
        return true;
    }
    bool storedSha1(std::string* hex) {
        std::uint8_t d[20];
        if (libewf_handle_get_sha1_hash(handle_, d, sizeof d, nullptr) != 1) return false;
        *hex = HexText(d, sizeof d);
        return true;
    }

private:
    void collectDamage() {
        std::uint32_t count = 0;
        if (libewf_handle_get_number_of_checksum_errors(handle_, &count, nullptr) != 1 || count <= seenErrors_) return;
        for (std::uint32_t i = seenErrors_; i < count; ++i) {
            std::uint64_t sector = 0, sectors = 0;
            if (libewf_handle_get_checksum_error(handle_, i, &sector, &sectors, nullptr) != 1) continue;
            const std::uint64_t first = sector * bytesPerSector_;
            const std::uint64_t end = std::min(size_, first + sectors * bytesPerSector_);
            if (first < end) damaged_.emplace_back(first, end);
        }
        seenErrors_ = count;
    }

    libewf_handle_t* handle_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint32_t bytesPerSector_ = 512;
    std::uint32_t seenErrors_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> damaged_;
};

class EwfVolumeSource final : public VolumeSource {
public:
    EwfVolumeSource(std::unique_ptr<EwfHandle> handle, std::string path)
        : handle_(std::move(handle)), path_(std::move(path)) {}

    bool read(std::uint64_t offset, void* buf, std::size_t len) override {
        if (offset > handle_->size() || len > handle_->size() - offset) return false;
        if (len == 0) return true;
        std::string why;
        if (handle_->read(offset, buf, len, &why) == EwfHandle::Read::Ok) return true;
        NoteSourceProblem(path_ + ": " + why + ".");
        return false;
    }
    std::uint64_t size() const override { return handle_->size(); }
    SourceKind kind() const override { return SourceKind::ExpertWitness; }
    const std::string& path() const override { return path_; }
    std::uint32_t logicalSectorSize() const override { return handle_->bytesPerSector(); }

protected:
    bool acquireWriteAccess(std::string* why) override {
        if (why) *why = kEvidenceImageReadOnly;
        return false;
    }
    bool writeLocked(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flushLocked() override { return false; }
    void releaseWriteAccess() override {}

private:
    std::unique_ptr<EwfHandle> handle_;
    std::string path_;
};

}  // namespace

bool IsExpertWitnessFile(int fd) {
    // EWF-E01 and EWF2-Ex01 segment signatures.
    static const std::uint8_t e01[8] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
    static const std::uint8_t ex01[8] = {'E', 'V', 'F', '2', 0x0D, 0x0A, 0x81, 0x00};
    std::uint8_t b[8];
    if (::pread(fd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) return false;
    return std::memcmp(b, e01, 8) == 0 || std::memcmp(b, ex01, 8) == 0;
}

std::unique_ptr<VolumeSource> OpenExpertWitnessImage(const std::string& path, std::string* error) {
    auto handle = std::make_unique<EwfHandle>();
    if (!handle->open(path, error)) return nullptr;
    return std::make_unique<EwfVolumeSource>(std::move(handle), path);
}

bool ImageVerification::matches() const {
    if (!error.empty() || cancelled || damagedBytes || !hasStoredDigest()) return false;
    if (!storedMd5.empty() && storedMd5 != computedMd5) return false;
    return storedSha1.empty() || storedSha1 == computedSha1;
}

ImageVerification VerifyExpertWitnessImage(const std::string& path,
                                           const std::function<bool(std::uint64_t, std::uint64_t)>& progress) {
    ImageVerification v;
    EwfHandle h;
    if (!h.open(path, &v.error)) return v;
    v.mediaSize = h.size();
    h.storedMd5(&v.storedMd5);
    const bool sha1 = h.storedSha1(&v.storedSha1);
    Md5 md5;
    Sha1 sha;
    // A damaged chunk still goes into the digests as libewf hands it out, so that the computed
    // digest is that of the media as it can be read now.
    std::vector<std::uint8_t> buf(1 << 20);
    for (std::uint64_t done = 0; done < v.mediaSize;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), v.mediaSize - done));
        std::string why;
        if (h.read(done, buf.data(), n, &why) == EwfHandle::Read::Failed) {
            v.error = path + ": " + why + ".";
            return v;
        }
        md5.update(buf.data(), n);
        if (sha1) sha.update(buf.data(), n);
        done += n;
        if (progress && !progress(done, v.mediaSize)) {
            v.cancelled = true;
            return v;
        }
    }
    const auto m = md5.finish();
    v.computedMd5 = HexText(m.data(), m.size());
    if (sha1) {
        const auto s = sha.finish();
        v.computedSha1 = HexText(s.data(), s.size());
    }
    for (const auto& [first, end] : h.damaged()) {
        if (v.firstDamage.empty())
            v.firstDamage = "bytes " + std::to_string(first) + " to " + std::to_string(end - 1);
        v.damagedBytes += end - first;
    }
    return v;
}

}  // namespace tw::platform
