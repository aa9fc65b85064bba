// Times the unused cluster wipe (Simple 1-pass, raw, the whole volume) of an NTFS volume, from the
// write lock to the flushed end (every written byte on the medium), after the volume and its
// records were loaded; prints the bytes written and the rate. Each cluster is still checked
// against the loaded files and the volume's bitmap before it is written.
// ntfs/bench/wipe-bench.sh sets it beside dd on the same byte count.
//   ntfs_wipe_bench IMAGE      (the image is overwritten: give it a copy)
#include "ntfs/app/commands/ntfs_write.h"
#include "platform/drive_table.h"
#include "shared/ui/user_interface_port.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_stream.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace tw;
    if (argc != 2) {
        std::fputs("usage: ntfs_wipe_bench IMAGE   (the image is overwritten)\n", stderr);
        return 1;
    }
    platform::DriveTableInput in;
    in.commandLineSources.push_back(argv[1]);
    in.scanBlockDevices = false;
    const platform::DriveTable table = platform::DriveTable::build(in);
    ntfs::NtfsVolume volume([&table](char l) { return table.open(l); });
    ntfs::MftModel model(volume);
    if (volume.LoadVolume('C') != ntfs::kLoaded || !model.LoadAllMftRecords()) {
        std::fprintf(stderr, "ntfs_wipe_bench: %s does not load\n", argv[1]);
        return 2;
    }
    const ntfs::NtfsGeometry& g = volume.geometry();
    ui::ConsoleUiPort port(true, true);
    port.setDialogHandler(ntfs::kClusterRangeDialog, [&](ui::DialogData& d) {
        auto& r = static_cast<ntfs::ClusterRangeData&>(d);
        r.setEntireDrive(true);
        return true;
    });
    port.setDialogHandler(wipe::kWipeMethodDialog, [](ui::DialogData& d) {
        auto& m = static_cast<wipe::WipeMethodData&>(d);
        m.method = wipe::kSimple;
        m.verify = false;
        return true;
    });
    shared::NtfsSettings settings;
    settings.NTFSClusterWipeTip = false;
    wipe::WipeStream stream;
    ntfs::NtfsContext base{volume, model, port, settings, {}};
    ops::Report report;
    ntfs::NtfsWriteContext ctx{base, stream, {}, report, {}, {}, {}};
    const auto t0 = std::chrono::steady_clock::now();
    const ntfs::WriteOutcome out = ntfs::NtfsClusterWipe(ctx, 0, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (out.failed || out.lockRefused || out.cancelled || !out.ran || out.items <= 0) {
        std::fprintf(stderr, "ntfs_wipe_bench: the wipe did not complete\n");
        return 3;
    }
    const double bytes = double(out.items) * g.BytesPerCluster;
    std::printf("clusters %d\nbytes %.0f\nseconds %.3f\nMB/s %.1f\n", out.items, bytes, seconds, bytes / seconds / 1e6);
    return 0;
}
