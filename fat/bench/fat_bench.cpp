// Times the loading of a FAT volume (LoadFat + LoadDirectoryTree, the work of opening a drive)
// against `fls -r -p` on the same image, in one run, and reports the memory the load holds.
//   fat_bench IMAGE [RUNS]
#include "fat/engine/fat_volume.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the number after `key` on the matching line of /proc/self/status (strtol skips the
// spaces, the value is in KiB), or -1 when the line is missing or the file cannot be read.
long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::string(key).size(), nullptr, 10);
    return -1;
}

struct LoadResult {
    double seconds = 0;
    std::size_t records = 0;
    std::size_t deleted = 0;
};

// Each call builds a fresh volume on the image, whatever drive letter is asked for, so no loaded
// state carries from one run to the next; a failed check or FAT load ends the program with exit
// code 2.
LoadResult loadOnce(const std::string& image) {
    tw::fat::FatVolume v([&image](char) { return tw::platform::openVolumeSource(image); });
    auto t0 = Clock::now();
    if (v.CheckDrive('C') != tw::fat::kDriveOk || !v.LoadFat(1)) {
        std::fprintf(stderr, "fat_bench: %s does not load as a FAT volume\n", image.c_str());
        std::exit(2);
    }
    v.LoadDirectoryTree("C:");
    LoadResult r;
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.records = v.Files().size();
    // Deleted is added as 0 or 1, counting the deleted records.
    for (const auto& f : v.Files()) r.deleted += f.Deleted;
    return r;
}

// -1 when the shell cannot run or the command exits non-zero, which is how a missing fls shows up.
double timeCommand(const std::string& cmd) {
    auto t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return -1;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fat_bench IMAGE [RUNS]\n");
        return 1;
    }
    const std::string image = argv[1];
    // At least one run; a non-number gives atoi's 0, raised to 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    // Warm the page cache for both readers.
    timeCommand("cat '" + image + "' > /dev/null 2>&1 || true");
    // The baseline the load's memory is measured against.
    const long rssBefore = statusKiB("VmRSS:");
    // Peak memory: one load measured from a fresh high-water mark.
    {
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    // The first load alone sets the peak; later loads only compete for the fastest time.
    LoadResult first = loadOnce(image);
    const long peak = statusKiB("VmHWM:");
    double best = first.seconds;
    for (int i = 1; i < runs; ++i) best = std::min(best, loadOnce(image).seconds);

    double fls = -1;
    // The first failed fls run stops the loop, leaving -1 if none succeeded.
    for (int i = 0; i < runs; ++i) {
        double s = timeCommand("fls -r -p '" + image + "' > /dev/null");
        if (s < 0) break;
        fls = fls < 0 ? s : std::min(fls, s);
    }

    std::printf("image                        %s\n", image.c_str());
    std::printf("records                      %zu (%zu deleted)\n", first.records, first.deleted);
    // std::max with 1 keeps an image with no records from dividing by zero.
    std::printf("tarnwick load (min of %d)     %.4f s  (%.0f ns per record)\n", runs, best,
                best * 1e9 / static_cast<double>(std::max<std::size_t>(first.records, 1)));
    if (fls >= 0)
        std::printf("fls -r -p (min of %d)         %.4f s\nratio fls / tarnwick         %.1fx\n", runs, fls, fls / best);
    else
        std::printf("fls -r -p                    not available (install sleuthkit)\n");
    // Printed only when both readings exist; the difference is in KiB, so dividing by 1024 gives
    // MiB and multiplying by 1024 gives bytes.
    if (peak > 0 && rssBefore > 0)
        std::printf("peak memory of the load      %.1f MiB  (%.0f bytes per record)\n", static_cast<double>(peak - rssBefore) / 1024.0,
                    static_cast<double>(peak - rssBefore) * 1024.0 / static_cast<double>(std::max<std::size_t>(first.records, 1)));
    return 0;
}
