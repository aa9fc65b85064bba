// A whole volume load from an in-memory image: boot record, $MFT and $Bitmap runs, every record,
// then the lookups the views make.
#include "ntfs/engine/file_list_text.h"
#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_volume.h"
#include "platform/volume_source.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::ntfs;
    // Only drive C gets a source, and it reads the fuzz input itself; any other letter is refused
    // with nullptr.
    NtfsVolume volume([&](char letter) -> std::unique_ptr<tw::platform::VolumeSource> {
        if (letter != 'C') return nullptr;
        return std::make_unique<tw::platform::MemoryVolumeSource>(data, size);
    });
    // Input that does not load as a volume ends the run here, before the model sees it.
    if (volume.LoadVolume('C') != kLoaded) return 0;
    MftModel model(volume);
    model.LoadAllMftRecords();
    for (const tfileinfo& e : model.FileInfoList()) {
        // Each listed name must map back to its own record; a mismatch traps so the fuzzer reports
        // the input.
        if (model.RecordIndex(e.Record) != e.Record) __builtin_trap();
        (void)ExportLine(model, e);
    }
    const auto& recs = model.MftRecList();
    tbytearray bytes;
    // Only the first 64 records have their runs read, and each read stops at 4096 bytes, so runs
    // that claim huge lengths still end quickly.
    for (std::size_t r = 0; r < recs.size() && r < 64; ++r) {
        tclusterruns runs = model.DataRunsOf(static_cast<std::int32_t>(r));
        volume.ReadRunData(runs, bytes, 4096);
        for (const DataRun& run : runs) {
            (void)model.FindClusterOwner(run.Lcn);
            (void)volume.IsClusterInUse(run.Lcn);
        }
    }
    return 0;
}
