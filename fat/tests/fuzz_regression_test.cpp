// Replays every input that once made a fuzz target fail (fat/fuzz/regressions/<target>/).
#include "fat/fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tw::fat::fuzz {
namespace {

std::vector<std::vector<std::uint8_t>> inputsOf(const std::string& target) {
    std::vector<std::vector<std::uint8_t>> inputs;
    std::filesystem::path dir = std::filesystem::path(TW_FAT_FUZZ_REGRESSIONS) / target;
    if (!std::filesystem::exists(dir)) return inputs;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename() == "README") continue;
        std::ifstream in(e.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

TEST(FuzzRegressions, LoadTargetSurvivesEveryRecordedInput) {
    for (const auto& input : inputsOf("fat_load_fuzzer")) LoadTarget(input.data(), input.size());
}

TEST(FuzzRegressions, ScanTargetSurvivesEveryRecordedInput) {
    for (const auto& input : inputsOf("fat_scan_fuzzer")) ScanTarget(input.data(), input.size());
}

}  // namespace
}  // namespace tw::fat::fuzz
