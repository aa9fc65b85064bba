// `tarnwick-ntfs --list --format csv|json|dfxml [--hash ...]`: every entry of the loaded volume,
// deleted ones included, with the digests of each file's data as the undelete would recover it.
#pragma once

#include "ntfs/app/commands/ntfs_context.h"
#include "shared/output/listing.h"

#include <ostream>

namespace tw::ntfs {

struct ListingOptions {
    output::ListingFormat format = output::ListingFormat::Csv;
    output::ListingHeader header;  // program, image, digests chosen
};

// 0 when the whole listing was written, 3 when it was not. `progress` (may be null) is told how far
// a hashing run has got, about once a second.
int RunNtfsListing(NtfsContext& ctx, const ListingOptions& options, std::ostream& out, std::ostream* progress);

}  // namespace tw::ntfs
