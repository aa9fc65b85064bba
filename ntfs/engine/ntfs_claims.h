// The proof that a raw write touches nothing in use: who claims which clusters of a loaded volume
// (every live record's run lists, system files included, beside $Bitmap), and the checks the
// writing commands make with it before their write session and again under the lock.
#pragma once

#include "ntfs/engine/mft_model.h"
#include "platform/write_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw::ntfs {

// One thing the volume says against itself about a cluster a command meant to write.
struct ClaimConflict {
    enum Kind {
        OtherOwner,     // another live record claims the cluster too
        FreeInBitmap,   // a live record claims it, $Bitmap marks it free
        UsedInBitmap,   // a file's cluster that $Bitmap marks free, i.e. nobody's per the bitmap
        RunsUnknown,    // a live record's run list could not be read whole
        ListUnknown,    // a live record's attribute list could not be read whole
        RecordUnknown,  // a record $MFT's bitmap has in use cannot be read: what it owns is unknown
    };
    Kind kind = OtherOwner;
    std::int64_t cluster = -1;
    std::int32_t owner = -1;      // the record that claims it (OtherOwner, FreeInBitmap), or whose runs
                                  // are not known (RunsUnknown, ListUnknown, RecordUnknown)
    std::int64_t extension = -1;  // RunsUnknown: the extension record that cannot be read
};

// The claims of every live record of the model, as loaded (the model is the volume's state when
// it was loaded; the checks read $Bitmap and the records concerned again from the volume).
class NtfsClaims {
public:
    explicit NtfsClaims(const MftModel& model);
    // Also asks the volume about the records the model could not read: one that $MFT's $BITMAP
    // has in use (or all of them, when that bitmap cannot be read) may own any cluster.
    NtfsClaims(const MftModel& model, NtfsVolume& volume);
    const platform::ClaimMap& map() const { return map_; }
    // Live records whose attribute list cannot be read whole, or names, for their data, an
    // extension record that is not readable, not in use or not theirs: their run lists are not
    // known whole.
    const std::vector<ClaimConflict>& unknownRuns() const { return unknown_; }

private:
    platform::ClaimMap map_;
    std::vector<ClaimConflict> unknown_;
};

// The clusters of [first, first + count) that may be wiped as free: claimed by no live record and
// free in $Bitmap (read from the volume). At most `limit` clusters are taken. Clusters that a live
// record claims while $Bitmap marks them free are not taken and are reported, one conflict per
// claimed run; clusters in use by either are counted as allocated. When a live record's run list is
// not known whole, no cluster is free. Walks claimed space by its runs and $Bitmap by whole bytes.
struct FreeClusters {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // (first, count), sorted
    std::int64_t clusters = 0;
    std::int64_t allocated = 0;
    std::vector<ClaimConflict> conflicts;
};
FreeClusters FindFreeClusters(NtfsVolume& volume, const NtfsClaims& claims, std::int64_t first, std::int64_t count,
                              std::int64_t limit = INT64_MAX);

// Whether [first, first + count) is still free in $Bitmap as the volume holds it now (the bitmap
// sectors read again): the check made under the lock right before a run is written. The first
// cluster in use, or nullopt.
std::optional<std::int64_t> FirstUsedNow(NtfsVolume& volume, std::int64_t first, std::int64_t count);

// Whether clusters [first, first + count) belong to record `self` alone: every live record's run
// list is known, no other live record claims any of them and $Bitmap marks each in use. The first
// conflict, or nullopt.
std::optional<ClaimConflict> CheckOwnClusters(NtfsVolume& volume, const NtfsClaims& claims, std::int32_t self,
                                              std::int64_t first, std::int64_t count);

// Whether record `record` may be written as an MFT record: it lies inside $MFT's runs and its
// clusters are claimed by $MFT alone. Its byte extents on success, else why not.
struct RecordPlace {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    std::string problem;
};
RecordPlace PlaceMftRecord(NtfsVolume& volume, const NtfsClaims& claims, std::int64_t record);

}  // namespace tw::ntfs
