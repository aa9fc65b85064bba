// A FAT record as the shared file filter sees it.
#pragma once

#include "fat/engine/file_info.h"
#include "shared/filter/filter_spec.h"

namespace tw::fat {

// Adapts a TFileInfo to the shared filter interface by forwarding each query to the record's own
// field or accessor; it keeps only a reference, so the record must outlive the adapter.
class FatFilterRecord : public filter::FilterRecord {
public:
    explicit FatFilterRecord(const TFileInfo& r) : r_(r) {}
    std::string Path() const override { return r_.Path(); }
    std::string Name() const override { return r_.Name; }
    bool IsDirectory() const override { return r_.IsDir(); }
    bool Deleted() const override { return r_.Deleted; }
    std::uint64_t Size() const override { return r_.Size; }
    std::string Modified() const override { return r_.Modified(); }
    std::string Accessed() const override { return r_.Accessed(); }
    std::string Created() const override { return r_.Created(); }
    std::int64_t FRec() const override { return r_.FRec; }
    std::int64_t NRec() const override { return r_.NRec; }
    std::string Attr() const override { return r_.Attr(); }
    std::int64_t FirstCluster() const override { return r_.FirstCluster; }
    std::string DosAlias() const override { return r_.DosAlias(); }

private:
    const TFileInfo& r_;
};

inline bool FatRecordPassesFilter(const filter::ActiveFilter& f, const TFileInfo& r) {
    // The adapter is a temporary that lives only for this call, so the reference it holds stays
    // valid throughout the filter check.
    return filter::RecordPassesFilter(f, FatFilterRecord(r));
}

}  // namespace tw::fat
