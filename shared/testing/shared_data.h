// Tests that read the Windows-made sample volumes kept beside the repository (../shared/real-images,
// unpacked into the build folder by a ctest setup step) skip with a message naming that folder when
// a fresh clone has none. With TARNWICK_REQUIRE_SHARED=1 in the environment (as CI sets it) the
// absence is a failure instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tw::testing {

inline bool SharedDataRequired() {
    const char* v = std::getenv("TARNWICK_REQUIRE_SHARED");
    return v && *v && std::string(v) != "0";
}

inline bool SharedDataPresent() { return std::filesystem::is_directory(TW_SHARED_REAL_IMAGES); }

inline std::string SharedDataMissing() {
    return std::string("the shared sample volumes folder ") + TW_SHARED_REAL_IMAGES +
           " is absent (it lies beside the repository, in ../shared)";
}

// True for the paths of sample volumes unpacked from that folder.
inline bool IsSharedSample(const std::string& path) { return path.find("/real-images/") != std::string::npos; }

}  // namespace tw::testing

// In a test body: skips the test (or, when required, fails it) unless the shared folder is there.
#define TW_REQUIRE_SHARED_DATA()                                              \
    do {                                                                      \
        if (!::tw::testing::SharedDataPresent()) {                            \
            if (::tw::testing::SharedDataRequired())                          \
                FAIL() << ::tw::testing::SharedDataMissing();                 \
            GTEST_SKIP() << ::tw::testing::SharedDataMissing();               \
        }                                                                     \
    } while (0)

// The same for a path that may be a shared sample (a parameter of a table of images).
#define TW_REQUIRE_SHARED_DATA_FOR(path)                                      \
    do {                                                                      \
        if (::tw::testing::IsSharedSample(path)) TW_REQUIRE_SHARED_DATA();    \
    } while (0)
