// Times the loading of a whole NTFS volume (LoadVolume + LoadAllMftRecords) and puts it beside the
// trusted peers on the same image: `fls -r -p`, `ntfsundelete -s`, and the bare read of $MFT's bytes.
//   ntfs_bench IMAGE        (build the image with ntfs/bench/make_bench_image.sh)
#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_volume.h"
#include "platform/volume_source.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tw::ntfs;
using Clock = std::chrono::steady_clock;

namespace {

// The peak resident set size of this process so far, which getrusage reports in KiB on Linux. A
// peak never drops, so the difference of two calls is how much one stretch of work raised the high
// mark.
long maxRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The engine asks for drives by letter. Only 'C' opens the image; any other letter gets null, so
// the benchmark sees exactly one drive.
VolumeOpener openerFor(const std::string& path) {
    return [path](char letter) -> std::unique_ptr<tw::platform::VolumeSource> {
        return letter == 'C' ? tw::platform::openVolumeSource(path) : nullptr;
    };
}

// Runs fn `runs` times and returns the shortest wall time in seconds, so a run slowed by other
// work on the machine does not count.
template <typename Fn>
double minSeconds(int runs, Fn&& fn) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

double timeCommand(const std::string& cmd, int runs) {
    bool ok = true;
    // After the first nonzero exit, `ok` stays false and the short-circuit skips later std::system
    // calls, though those runs are still timed. The result is -1, for example when the shell
    // cannot find the tool.
    const double s = minSeconds(runs, [&] { ok = ok && std::system(cmd.c_str()) == 0; });
    return ok ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ntfs_bench IMAGE\n");
        return 1;
    }
    const std::string image = argv[1];

    // Memory first, from a fresh process state: the growth of the peak resident size over one load.
    const long rssBefore = maxRssKiB();
    std::int64_t records = 0;
    std::size_t names = 0;
    {
        // The first load sits in its own block, so the volume and model are freed before rssAfter
        // is read. The peak keeps their high mark anyway.
        NtfsVolume vol(openerFor(image));
        if (vol.LoadVolume('C') != kLoaded) {
            std::fprintf(stderr, "ntfs_bench: %s does not load as NTFS\n", image.c_str());
            return 2;
        }
        MftModel model(vol);
        model.LoadAllMftRecords();
        records = vol.geometry().MftRecordCount;
        names = model.FileInfoList().size();
    }
    const long rssAfter = maxRssKiB();

    // Only this loop is timed; the first load above measured memory and warmed the page cache.
    const double load = minSeconds(3, [&] {
        NtfsVolume vol(openerFor(image));
        vol.LoadVolume('C');
        MftModel model(vol);
        model.LoadAllMftRecords();
    });

    // The floor: $MFT's bytes read in the same 1 MiB pieces, nothing decoded.
    NtfsVolume vol(openerFor(image));
    vol.LoadVolume('C');
    const std::size_t bpr = std::size_t(vol.geometry().BytesPerMftRecord);
    const double floor = minSeconds(3, [&] {
        std::vector<std::uint8_t> buf(1u << 20);
        // Records per 1 MiB read. With 1 KiB records this is 1024, so 1,000,000 records take 977
        // reads and the last one holds 576 records.
        const std::size_t per = buf.size() / bpr;
        for (std::int64_t n = 0; n < records; n += std::int64_t(per)) {
            const std::size_t k = std::size_t(std::min<std::int64_t>(std::int64_t(per), records - n));
            vol.ReadMftBytes('C', std::uint64_t(n) * bpr, k * bpr, buf.data());
        }
    });

    // Each tool's output goes to /dev/null. A failing tool yields -1, which makes its ratio below
    // negative.
    const double fls = timeCommand("fls -r -p '" + image + "' >/dev/null 2>&1", 3);
    const double undel = timeCommand("ntfsundelete -s '" + image + "' >/dev/null 2>&1", 3);

    std::printf("image                         %s\n", image.c_str());
    std::printf("MFT records                   %lld (%zu file list entries)\n", (long long)records, names);
    std::printf("tarnwick load (min of 3)      %8.3f s   %10.0f records/s\n", load, double(records) / load);
    std::printf("$MFT bytes read alone (floor) %8.3f s   load / floor = %.1f\n", floor, load / floor);
    std::printf("fls -r -p (min of 3)          %8.3f s   fls / tarnwick = %.1fx\n", fls, fls / load);
    std::printf("ntfsundelete -s (min of 3)    %8.3f s   ntfsundelete / tarnwick = %.1fx\n", undel, undel / load);
    std::printf("peak memory growth            %8.1f MiB  %.0f bytes per record\n", double(rssAfter - rssBefore) / 1024,
                double(rssAfter - rssBefore) * 1024 / double(records));
    return 0;
}
