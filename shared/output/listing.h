// `--list` in the forms an examiner's tools read: the comma-separated list of the window's export
// (as before), JSON, or Digital Forensics XML, each record optionally with digests of its data as
// the undelete would recover it. The modules give the records; this writes them, streaming, so a
// listing of millions of records never waits for all of them. No Qt.
#pragma once

#include "shared/output/recovery_report.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::output {

enum class ListingFormat { Csv, Json, Dfxml };

// What a listing says of the volume, once.
struct ListingHeader {
    std::string program, version;
    std::string imagePath;
    std::string volumeType;
    std::vector<std::string> captions;  // the list's columns, as the window shows them
    DigestChoice digests{false, false, false};
};

struct ListedRecord {
    std::vector<std::string> cells;  // the columns' texts, in caption order
    std::string fullPath;            // "C:\DOCS\A.TXT"
    std::int64_t entry = -1;         // the entry's index or the MFT record number
    std::uint64_t size = 0;
    bool deleted = false;
    bool directory = false;
    std::vector<ReportTime> times;
    // The digests of the data (when asked for and the record has data that can be read), or why
    // there are none ("directory", "not recoverable: ...", "Error reading cluster 7").
    DigestTexts digests;
    std::string digestProblem;
};

// Writes a listing through `write` (false: the output failed, and the writer stops). CSV lines end
// in CR LF as the export's do; `csvLine` gives a record's export line without its line end.
class ListingWriter {
public:
    using Write = std::function<bool(std::string_view)>;
    ListingWriter(ListingFormat format, ListingHeader header, Write write);
    // `csvHeader`: the export's caption line (CSV only), without its line end.
    bool begin(const std::string& csvHeader);
    bool add(const ListedRecord& record, const std::string& csvLine);
    bool finish();

private:
    bool flush(bool force);
    ListingFormat format_;
    ListingHeader header_;
    Write write_;
    std::string buffer_;
    bool first_ = true;
    bool ok_ = true;
};

// "md5,sha256" -> the choice; false for a name that is not one of md5, sha1, sha256.
bool ParseDigestNames(std::string_view names, DigestChoice* choice);
// "csv", "json", "dfxml" -> the format.
bool ParseListingFormat(std::string_view name, ListingFormat* format);

}  // namespace tw::output
