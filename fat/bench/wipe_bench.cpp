// Times the unused cluster wipe (Simple 1-pass, raw, whole drive) of a FAT volume, from the write
// lock to the flushed end, after the volume was loaded; prints the bytes written and the rate.
// fat/bench/wipe-bench.sh sets it beside dd on the same byte count.
//   fat_wipe_bench IMAGE      (the image is overwritten: give it a copy)
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/space_wipe.h"
#include "platform/drive_table.h"
#include "shared/ui/user_interface_port.h"
#include "shared/wipe/wipe_stream.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace tw;
    if (argc != 2) {
        std::fputs("usage: fat_wipe_bench IMAGE   (the image is overwritten)\n", stderr);
        return 1;
    }
    platform::DriveTableInput in;
    in.commandLineSources.push_back(argv[1]);
    in.scanBlockDevices = false;
    const platform::DriveTable table = platform::DriveTable::build(in);
    fat::FatVolume volume([&table](char l) { return table.open(l); });
    ui::ConsoleUiPort port(true, true);
    if (fat::LoadDriveCommand(volume, port, {}, "C:").outcome != fat::LoadOutcome::Loaded) return 2;
    std::int64_t unused = 0;
    port.setDialogHandler(fat::kClusterWipeDialog, [&](ui::DialogData& d) {
        auto& c = static_cast<fat::ClusterWipeData&>(d);
        c.first = 0;
        c.last = c.clusterLimit - 1;
        c.unused = unused = c.countUnused(c.first, c.last);
        c.method = wipe::kSimple;
        return true;
    });
    shared::FatSettings settings;
    settings.DisableClusterWipeTip = true;
    wipe::WipeStream stream;
    fat::WipeContext ctx{volume, port, settings, stream, {}, ops::Report::Null(), {}, {}, {}};
    const auto t0 = std::chrono::steady_clock::now();
    const fat::WriteOutcome out = fat::ClusterWipe(ctx);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (out.failed || out.lockRefused || out.items != unused) {
        std::fprintf(stderr, "fat_wipe_bench: the wipe did not complete\n");
        return 3;
    }
    // The proof alone, on the same free clusters: what the checker costs beside the writes.
    const auto p0 = std::chrono::steady_clock::now();
    const fat::UnusedWipePlan plan = fat::PlanUnusedWipe(volume, 0, volume.Geometry().ClusterLimit - 1);
    const double planSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();
    const double bytes = static_cast<double>(unused) * volume.Geometry().BytesPerCluster;
    std::printf("clusters %lld\nbytes %.0f\nseconds %.3f\nMB/s %.1f\nplan seconds %.3f (%lld clusters proven free)\n",
                static_cast<long long>(unused), bytes, seconds, bytes / seconds / 1e6, planSeconds,
                static_cast<long long>(plan.clusters));
    return 0;
}
