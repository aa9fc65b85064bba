// File records on arbitrary bytes: the input is cut into 1 KiB records, each is fixed up and walked,
// then the extension merge, cluster map, paths and list text run over the result.
#include "ntfs/engine/file_list_text.h"
#include "ntfs/engine/mft_model.h"
#include "ntfs/engine/ntfs_volume.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tw::ntfs;
    constexpr std::size_t kRecord = 1024;
    NtfsVolume volume([](char) { return nullptr; });
    MftModel model(volume);
    model.DosFileNames = size > 0 && (data[0] & 1);
    std::int32_t n = 0;
    for (std::size_t off = 0; off < size; off += kRecord, ++n) {
        // Each record in a buffer of its own size, so that a read past it is caught.
        std::vector<std::uint8_t> rec(data + off, data + std::min(size, off + kRecord));
        ApplyFixups(rec.data(), rec.size(), 512);
        model.LoadMftRecordBytes(n, rec.data(), rec.size());
    }
    model.FinishLoad();
    for (const tfileinfo& e : model.FileInfoList()) {
        // Every name belongs to a record of the list: the views and undelete index by it.
        if (model.RecordIndex(e.Record) != e.Record) __builtin_trap();
        (void)model.Path(e);
        (void)ExportLine(model, e);
    }
    for (const tdataattr& a : model.DataAttrList()) (void)model.Title(a);
    (void)model.FindClusterOwner(0);
    (void)model.FindClusterOwner(100);
    return 0;
}
