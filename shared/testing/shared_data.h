// Tests that read the Windows-made sample volumes kept beside the repository (../shared/real-images,
// unpacked into the build folder by a ctest setup step) skip with a message naming that folder when
// a fresh clone has none. With TARNWICK_REQUIRE_SHARED=1 in the environment (as CI sets it) the
// absence is a failure instead; with TARNWICK_HIDE_SHARED=1 the folder counts as absent, as on a
// fresh clone (CI runs those tests once so and requires each to skip).
//
// Such a test carries "RealWindows" in its full name (suite, test or parameter name): the test
// programs registered with tw_gtest_discover_tests (CMakeLists.txt) give exactly those tests the
// ctest label shared_data, which is how that run finds them. The skip macros below insist on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef TW_SHARED_DATA_LABELLED
#define TW_SHARED_DATA_LABELLED 0
#endif

namespace tw::testing {

inline bool EnvironmentFlag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string(v) != "0";
}

inline bool SharedDataRequired() { return EnvironmentFlag("TARNWICK_REQUIRE_SHARED"); }

inline bool SharedDataPresent() {
    return !EnvironmentFlag("TARNWICK_HIDE_SHARED") && std::filesystem::is_directory(TW_SHARED_REAL_IMAGES);
}

inline std::string SharedDataMissing() {
    return std::string("the shared sample volumes folder ") + TW_SHARED_REAL_IMAGES +
           (EnvironmentFlag("TARNWICK_HIDE_SHARED") ? " is hidden (TARNWICK_HIDE_SHARED is set)"
                                                    : " is absent (it lies beside the repository, in ../shared)");
}

// The word in the name of every test that reads the shared volumes.
inline constexpr const char* kSharedDataMarker = "RealWindows";

// Empty when the running test is named as one that reads the shared volumes; else what is wrong.
inline std::string SharedDataNameProblem() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!t) return {};
    std::string full = std::string(t->test_suite_name()) + "." + t->name();
    if (full.find(kSharedDataMarker) != std::string::npos) return {};
    return full + " reads the shared sample volumes, so its name must hold \"" + kSharedDataMarker +
           "\" (the run with the folder hidden selects the tests by it)";
}

// True for the paths of sample volumes unpacked from that folder.
inline bool IsSharedSample(const std::string& path) { return path.find("/real-images/") != std::string::npos; }

}  // namespace tw::testing

// In a test body: skips the test (or, when required, fails it) unless the shared folder is there.
#define TW_REQUIRE_SHARED_DATA()                                                                         \
    do {                                                                                                 \
        static_assert(TW_SHARED_DATA_LABELLED,                                                           \
                      "register this test program with tw_gtest_discover_tests (CMakeLists.txt)");      \
        if (const std::string twNameProblem = ::tw::testing::SharedDataNameProblem(); !twNameProblem.empty()) \
            FAIL() << twNameProblem;                                                                     \
        if (!::tw::testing::SharedDataPresent()) {                                                       \
            if (::tw::testing::SharedDataRequired()) FAIL() << ::tw::testing::SharedDataMissing();      \
            GTEST_SKIP() << ::tw::testing::SharedDataMissing();                                          \
        }                                                                                                \
    } while (0)

// The same for a path that may be a shared sample (a parameter of a table of images).
#define TW_REQUIRE_SHARED_DATA_FOR(path)                                      \
    do {                                                                      \
        if (::tw::testing::IsSharedSample(path)) TW_REQUIRE_SHARED_DATA();    \
    } while (0)
