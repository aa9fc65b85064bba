// Replays recorded inputs through a fuzz target's body in the ordinary build (no libFuzzer):
//   TARGET_replay DIR_OR_FILE...
// Every regular file of each folder (README files aside) is one input; folders that do not exist
// are passed over. Finding no input at all is a failure: a replay that replays nothing proves
// nothing. A fault in the body ends the process as it would end the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A copy of exactly the input's size, so that a read past its end is a read past a buffer.
    LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path where = argv[i];
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_regular_file(where, ec)) {
            files.push_back(where);
        } else if (std::filesystem::is_directory(where, ec)) {
            for (const auto& e : std::filesystem::directory_iterator(where))
                if (e.is_regular_file() && e.path().filename().string().rfind("README", 0) != 0) files.push_back(e.path());
        }
        std::size_t replayed = 0;
        for (const auto& f : files) {
            if (!replay(f)) return 1;
            ++replayed;
        }
        std::printf("%s: %zu input(s) replayed\n", where.c_str(), replayed);
        total += replayed;
    }
    if (total == 0) {
        std::fprintf(stderr, "no input found to replay: a replay without inputs tests nothing\n");
        return 1;
    }
    return 0;
}
