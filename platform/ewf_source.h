// Expert Witness images (.E01 with its segments .E02, .E03, ...), the format forensic imagers
// write: the media they hold is a volume source like a raw image, read through libewf. Such an
// image is evidence, not a disk: it is never written, and its write lock is always refused.
#pragma once

#include "platform/volume_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tw::platform {

// The refusal of a write session on an Expert Witness image.
inline constexpr const char* kEvidenceImageReadOnly =
    "The drive is an Expert Witness (E01) image: evidence is only read, never written.";

// Whether the open file begins with an Expert Witness segment signature.
bool IsExpertWitnessFile(int fd);

// Opens the image whose segment `path` names (any segment finds the whole set). Null on failure,
// with the reason in `error` ("PATH: the Expert Witness image cannot be opened: ...").
std::unique_ptr<VolumeSource> OpenExpertWitnessImage(const std::string& path, std::string* error);

// A check of the media against the digests stored in the image.
struct ImageVerification {
    std::string error;          // the image could not be opened or read; nothing else holds then
    std::uint64_t mediaSize = 0;
    std::string storedMd5, computedMd5;    // lower-case hex; stored empty when the image has none
    std::string storedSha1, computedSha1;  // computed only when a SHA-1 is stored
    std::uint64_t damagedBytes = 0;        // bytes of chunks that fail their own checksum
    std::string firstDamage;               // "bytes A to B" of the first such chunk
    bool cancelled = false;

    bool hasStoredDigest() const { return !storedMd5.empty() || !storedSha1.empty(); }
    // True when every stored digest equals the computed one and no chunk is damaged.
    bool matches() const;
};

// Reads the whole media once, computing its MD5 (and SHA-1 when one is stored). `progress` gets
// the bytes done and the total after each block and may stop the check by returning false.
ImageVerification VerifyExpertWitnessImage(const std::string& path,
                                           const std::function<bool(std::uint64_t, std::uint64_t)>& progress);

}  // namespace tw::platform
