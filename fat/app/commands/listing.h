// `tarnwick-fat --list --format csv|json|dfxml [--hash ...]`: every record of the loaded volume,
// deleted ones included, with the digests of each file's data as the undelete would recover it
// (live files through their FAT chain).
#pragma once

#include "fat/engine/fat_volume.h"
#include "shared/output/listing.h"

#include <cstdio>
#include <string>

namespace tw::fat {

struct ListingOptions {
    output::ListingFormat format = output::ListingFormat::Csv;
    output::ListingHeader header;  // program, image, digests chosen
    bool startClusterRule = true;
};

// 0 when the whole listing was written, 3 when it was not. Progress of a hashing run goes to `err`
// when `err` is a terminal.
int RunFatListing(FatVolume& volume, const ListingOptions& options, std::FILE* out, std::FILE* err);

}  // namespace tw::fat
