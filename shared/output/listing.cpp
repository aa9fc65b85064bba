/*
 * Streams a file listing as CSV, JSON or DFXML through a caller's write function. begin writes the
 * header, add appends one record and finish closes the document, each handing its text to flush.
 * flush passes text on once a mebibyte has gathered, or when finish forces it. The shared buffer_,
 * the first_ flag that places JSON commas and the sticky ok_ flag carry state between calls, so
 * the output needs begin, then any number of add calls, then finish.
 */
#include "shared/output/listing.h"

#include "shared/output/csv_field.h"

namespace tw::output {

namespace {

void AppendQuoted(std::string& line, std::string_view text) { AppendCsvField(line, text); }

// Appends each chosen, non-empty digest in the fixed order md5, sha1, sha256: as JSON members
// after the record's columns, or as hashdigest elements inside a DFXML fileobject. A chosen digest
// left empty is omitted, not written blank.
void DigestFields(std::string& o, const DigestChoice& choice, const DigestTexts& d, bool json) {
    const std::pair<bool, std::pair<const char*, const std::string*>> all[] = {
        {choice.md5, {"md5", &d.md5}}, {choice.sha1, {"sha1", &d.sha1}}, {choice.sha256, {"sha256", &d.sha256}}};
    for (const auto& [chosen, field] : all) {
        if (!chosen || field.second->empty()) continue;
        if (json) o += std::string(", \"") + field.first + "\": \"" + *field.second + "\"";
        else o += std::string("      <hashdigest type=\"") + field.first + "\">" + *field.second + "</hashdigest>\n";
    }
}

}  // namespace

ListingWriter::ListingWriter(ListingFormat format, ListingHeader header, Write write)
    : format_(format), header_(std::move(header)), write_(std::move(write)) {}

// Once a write has failed, ok_ stays false and every later call returns false without calling
// write_ again. Below 1u << 20 (1048576) bytes the text stays buffered unless force is set.
bool ListingWriter::flush(bool force) {
    if (!ok_) return false;
    if (buffer_.size() < (1u << 20) && !force) return true;
    ok_ = write_(buffer_);
    buffer_.clear();
    return ok_;
}

bool ListingWriter::begin(const std::string& csvHeader) {
    const ListingHeader& h = header_;
    switch (format_) {
    case ListingFormat::Csv:
        // The export's caption line, then one quoted caption per chosen digest, in the order add
        // writes the digest cells.
        buffer_ = csvHeader;
        if (h.digests.md5) buffer_ += ",\"MD5\"";
        if (h.digests.sha1) buffer_ += ",\"SHA1\"";
        if (h.digests.sha256) buffer_ += ",\"SHA256\"";
        buffer_ += "\r\n";
        break;
    case ListingFormat::Json:
        // Leaves the files array open; add appends to it and finish closes it.
        buffer_ = "{\n  \"program\": " + JsonQuoted(h.program) + ",\n  \"version\": " + JsonQuoted(h.version) +
                  ",\n  \"image\": " + JsonQuoted(h.imagePath) + ",\n  \"volume_type\": " + JsonQuoted(h.volumeType) +
                  ",\n  \"columns\": [";
        for (std::size_t i = 0; i < h.captions.size(); ++i) buffer_ += (i ? ", " : "") + JsonQuoted(h.captions[i]);
        buffer_ += "],\n  \"files\": [";
        break;
    case ListingFormat::Dfxml:
        // Leaves the volume element open for fileobjects; finish closes it and the dfxml root.
        buffer_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<dfxml xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\"\n"
                  "       xmlns:tw=\"https://tarnwick.org/dfxml/recovery\" version=\"1.2.0\">\n"
                  "  <creator version=\"1.0\">\n    <program>" + XmlEscaped(h.program) + "</program>\n    <version>" +
                  XmlEscaped(h.version) + "</version>\n  </creator>\n  <source>\n    <image_filename>" +
                  XmlEscaped(h.imagePath) + "</image_filename>\n  </source>\n  <volume>\n    <ftype_str>" +
                  XmlEscaped(h.volumeType) + "</ftype_str>\n";
        break;
    }
    return flush(false);
}

bool ListingWriter::add(const ListedRecord& r, const std::string& csvLine) {
    const DigestChoice& choice = header_.digests;
    switch (format_) {
    case ListingFormat::Csv:
        buffer_ += csvLine;
        // Every chosen digest gets a cell, even an empty one, so each line has as many fields as
        // the header has captions.
        for (auto [chosen, text] : {std::pair{choice.md5, &r.digests.md5}, {choice.sha1, &r.digests.sha1},
                                    {choice.sha256, &r.digests.sha256}}) {
            if (!chosen) continue;
            buffer_ += ',';
            AppendQuoted(buffer_, *text);
        }
        buffer_ += "\r\n";
        break;
    case ListingFormat::Json: {
        std::string& o = buffer_;
        // first_ is true only before the first record, so only that record goes without a leading
        // comma.
        o += first_ ? "\n    {" : ",\n    {";
        o += "\"path\": " + JsonQuoted(r.fullPath) + ", \"entry\": " + std::to_string(r.entry) +
             ", \"deleted\": " + (r.deleted ? "true" : "false") + ", \"directory\": " + (r.directory ? "true" : "false") +
             ", \"size\": " + std::to_string(r.size) + ", \"times\": {";
        for (std::size_t t = 0; t < r.times.size(); ++t)
            o += (t ? ", " : "") + JsonQuoted(r.times[t].name) + ": " + JsonQuoted(r.times[t].iso);
        o += "}, \"columns\": [";
        for (std::size_t i = 0; i < r.cells.size(); ++i) o += (i ? ", " : "") + JsonQuoted(r.cells[i]);
        o += "]";
        DigestFields(o, choice, r.digests, true);
        if (!r.digestProblem.empty()) o += ", \"digest_problem\": " + JsonQuoted(r.digestProblem);
        o += "}";
        break;
    }
    case ListingFormat::Dfxml: {
        std::string& o = buffer_;
        o += "    <fileobject>\n      <filename>" + XmlEscaped(r.fullPath) + "</filename>\n";
        o += "      <name_type>" + std::string(r.directory ? "d" : "r") + "</name_type>\n";
        o += "      <filesize>" + std::to_string(r.size) + "</filesize>\n";
        o += "      <alloc>" + std::string(r.deleted ? "0" : "1") + "</alloc>\n";
        o += "      <inode>" + std::to_string(r.entry) + "</inode>\n";
        for (const ReportTime& t : r.times) o += "      <" + t.name + ">" + XmlEscaped(t.iso) + "</" + t.name + ">\n";
        DigestFields(o, choice, r.digests, false);
        if (!r.digestProblem.empty()) o += "      <tw:digest_problem>" + XmlEscaped(r.digestProblem) + "</tw:digest_problem>\n";
        o += "    </fileobject>\n";
        break;
    }
    }
    first_ = false;
    return flush(false);
}

bool ListingWriter::finish() {
    // With no records the array closes right after its opening bracket, giving "files": [].
    if (format_ == ListingFormat::Json) buffer_ += first_ ? "]\n}\n" : "\n  ]\n}\n";
    if (format_ == ListingFormat::Dfxml) buffer_ += "  </volume>\n</dfxml>\n";
    return flush(true);
}

// Splits at commas and accepts only the three exact lower-case names. An empty piece, as in an
// empty input, "md5," or "md5,,sha1", fails. For "md5,sha256" the first piece ends at index 3, the
// next runs from 4 to 10, then at becomes 11 and the loop stops. *choice is set only when every
// piece is valid.
bool ParseDigestNames(std::string_view names, DigestChoice* choice) {
    DigestChoice c{false, false, false};
    std::size_t at = 0;
    while (at <= names.size()) {
        const std::size_t comma = std::min(names.find(',', at), names.size());
        const std::string_view n = names.substr(at, comma - at);
        if (n == "md5") c.md5 = true;
        else if (n == "sha1") c.sha1 = true;
        else if (n == "sha256") c.sha256 = true;
        else return false;
        at = comma + 1;
    }
    *choice = c;
    return true;
}

// Exact, case-sensitive names; on false *format is left as it was.
bool ParseListingFormat(std::string_view name, ListingFormat* format) {
    if (name == "csv") *format = ListingFormat::Csv;
    else if (name == "json") *format = ListingFormat::Json;
    else if (name == "dfxml") *format = ListingFormat::Dfxml;
    else return false;
    return true;
}

}  // namespace tw::output
