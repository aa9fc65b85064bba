/*
 * Builds the text of the report window and the numbers it shows. DriveStatisticsReport formats the
 * volume sizes and fields read straight from the boot record, and AttributeTableReport returns a
 * fixed table of attribute type codes. SkippedReportText and SkippedSummary turn the model's load
 * damage into a longer block and a one-line summary, both empty when nothing was skipped.
 * FreeBytesByBitmap counts free clusters from the $Bitmap runs, and the free space wipe also uses
 * it as a fallback size. FormatThousands is the default grouping whenever no locale formatter is
 * given.
 */
#include "ntfs/app/commands/reports.h"

#include "shared/ops/few_numbers.h"

#include <algorithm>
#include <cstdio>

namespace tw::ntfs {

// The sign is stripped, the digits grouped, then the sign put back. A separator goes before each
// digit whose distance from the end is a multiple of three: for 1234567 the digits have size 7, so
// separators fall before index 1 and index 4, giving "1,234,567". Numbers of three digits or fewer
// get no separator.
std::string FormatThousands(std::int64_t value, char separator) {
    const bool negative = value < 0;
    std::string digits = std::to_string(value);
    if (negative) digits.erase(0, 1);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

ReportData DriveStatisticsReport(const NtfsGeometry& g, std::int64_t diskSize, std::int64_t bytesFree,
                                 const NumberFormat& formatted) {
    // A caller-supplied formatter takes precedence over the comma grouping, but only for the four
    // size lines; boot sector fields use plain std::to_string.
    const auto grouped = [&](std::int64_t v) { return formatted ? formatted(v) : FormatThousands(v); };
    ReportData r;
    r.caption = std::string("Drive ") + g.DriveLetter + ": Statistics";
    char hex[24];
    std::string systemId;
    // Bytes 3 to 10 of the boot record, eight characters, shown with every byte outside printable
    // ASCII replaced by a space.
    for (int i = 3; i < 11; ++i) {
        const unsigned char c = g.BootRecord[std::size_t(i)];
        systemId += (c >= 0x20 && c < 0x7F) ? char(c) : ' ';
    }
    // Little-endian 16-bit read at byte offset o of the boot record; u16(11) is the
    // bytes-per-sector field.
    const auto u16 = [&](int o) { return unsigned(g.BootRecord[std::size_t(o)]) | unsigned(g.BootRecord[std::size_t(o + 1)]) << 8; };
    std::snprintf(hex, sizeof hex, "%02X", unsigned(g.MediaDescriptor()));
    // The media byte is copied out of `hex` here because the same buffer is reused for the serial
    // number on the next line.
    const std::string media = hex;
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(g.SerialNumber()));
    // The boot record's counts as the unsigned numbers they are stored as: a damaged field shows
    // as stored, never as a negative number.
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"Disk size:                  ", grouped(diskSize)},
        {"Bytes free:                 ", grouped(bytesFree)},
        {"Bytes per cluster:          ", grouped(g.BytesPerCluster)},
        {"Total clusters:             ", grouped(g.TotalClusters)},
        {"", ""},
        {"Boot Sector Info", ""},
        {"----------------", ""},
        {"System ID:                  ", systemId},
        {"Bytes per sector:           ", std::to_string(u16(11))},
        {"Sectors per cluster:        ", std::to_string(unsigned(g.BootRecord[13]))},
        {"Media descriptor:           ", media},
        {"Sectors per track:          ", std::to_string(g.SectorsPerTrack())},
        {"Number of heads:            ", std::to_string(g.Heads())},
        {"Sectors in volume:          ", std::to_string(std::uint64_t(g.TotalSectors()))},
        {"First MFT cluster:          ", std::to_string(std::uint64_t(g.MftLcn()))},
        {"First MFT Mirror cluster:   ", std::to_string(std::uint64_t(g.MftMirrorLcn()))},
        {"Bytes per MFT record:       ", std::to_string(g.BytesPerMftRecord)},
        {"Bytes per index record:     ", std::to_string(g.BytesPerIndexRecord)},
        {"Volume serial number:       ", hex},
    };
    // Every line, the blank and heading lines included, ends in CR LF, as ReportData's text
    // expects.
    for (const auto& [label, value] : lines) r.text += std::string(label) + value + "\r\n";
    return r;
}

std::string SkippedReportText(const MftModel& model) {
    const LoadDamage& d = model.Damage();
    // No damage of any kind gives an empty string, so callers can append the result
    // unconditionally.
    if (!d.any()) return {};
    std::string text = "\r\nSkipped\r\n-------\r\n";
    text += "Damaged records:            " + std::to_string(d.damagedRecords.size()) + "\r\n";
    // At most eight damaged records are listed with the reason from their own record; with 11
    // damaged, records 0 to 7 are listed and then "and 3 more".
    for (std::size_t i = 0; i < d.damagedRecords.size() && i < 8; ++i)
        text += "  record " + std::to_string(d.damagedRecords[i]) + ": " +
                RecordDamageText(model.RecordAt(d.damagedRecords[i]).Damage) + "\r\n";
    if (d.damagedRecords.size() > 8) text += "  and " + std::to_string(d.damagedRecords.size() - 8) + " more\r\n";
    text += "Unreadable records:         " + std::to_string(d.unreadableRecords.size()) + "\r\n";
    // The unreadable records and their sectors are two separate lists passed to ops::FewNumbers,
    // and the line is written only when at least one record could not be read.
    if (!d.unreadableRecords.empty())
        text += "  records " + ops::FewNumbers(d.unreadableRecords) + " at sectors " + ops::FewNumbers(d.unreadableSectors) + "\r\n";
    text += "Unreadable clusters:        " + std::to_string(d.unreadableClusters.size()) + "\r\n";
    if (!d.unreadableClusters.empty()) text += "  clusters " + ops::FewNumbers(d.unreadableClusters) + "\r\n";
    return text;
}

std::string SkippedSummary(const MftModel& model) {
    const LoadDamage& d = model.Damage();
    if (!d.any()) return {};
    return std::to_string(d.damagedRecords.size()) + " damaged and " + std::to_string(d.unreadableRecords.size()) +
           " unreadable MFT record(s), " + std::to_string(d.unreadableClusters.size()) +
           " unreadable cluster(s): they are listed or flagged, not read (see the drive statistics).";
}

ReportData AttributeTableReport() {
    ReportData r;
    r.caption = "NTFS Attributes";
    r.text = "Type  Description (OS)\r\n\r\n";
    // A fixed list of type codes and names; nothing in it depends on the loaded volume.
    for (const char* line :
         {"0010  $STANDARD_INFORMATION", "0020  $ATTRIBUTE_LIST", "0030  $FILE_NAME",
          "0040  $VOLUME_VERSION (NT), $OBJECT_ID (2K)", "0050  $SECURITY_DESCRIPTOR", "0060  $VOLUME_NAME",
          "0070  $VOLUME_INFORMATION", "0080  $DATA", "0090  $INDEX_ROOT", "00A0  $INDEX_ALLOCATION", "00B0  $BITMAP",
          "00C0  $SYMBOLIC_LINK (NT), $REPARSE_POINT (2K)", "00D0  $EA_INFORMATION", "00E0  $EA",
          "00F0  $PROPERTY_SET (NT)", "0100  $LOGGED_UTILITY_STREAM (2K)"})
        r.text += std::string(line) + "\r\n";
    return r;
}

std::int64_t FreeBytesByBitmap(NtfsVolume& volume, const std::function<bool()>& keepGoing) {
    const NtfsGeometry& g = volume.geometry();
    const std::int64_t bpc = g.BytesPerCluster;
    // A geometry without a cluster size or cluster count reports 0 free bytes instead of reading
    // anything.
    if (bpc <= 0 || g.TotalClusters <= 0) return 0;
    // $Bitmap is read cluster by cluster through its runs; bits past the last cluster are ignored.
    std::int64_t used = 0, bit = 0;
    tbytearray buffer;
    for (const DataRun& run : g.BitmapRuns) {
        for (std::int64_t i = 0; i < run.Length && bit < g.TotalClusters; ++i) {
            // A sparse run or a cluster that cannot be read counts as all zero bits, so its
            // clusters count as free.
            if (run.Lcn < 0 || !volume.ReadCluster(run.Lcn + i, buffer)) buffer.assign(std::size_t(bpc), 0);
            for (std::size_t b = 0; b < buffer.size() && bit < g.TotalClusters; ++b) {
                // Only the bits that stand for real clusters are counted: with TotalClusters 10
                // the first byte counts all 8 bits, and the second uses mask 0x03 for the last 2,
                // so bits beyond the volume never count as used.
                const std::int64_t bits = std::min<std::int64_t>(8, g.TotalClusters - bit);
                const unsigned mask = bits == 8 ? 0xFFu : ((1u << bits) - 1u);
                used += __builtin_popcount(unsigned(buffer[b]) & mask);
                bit += bits;
            }
            // Cancellation is polled every 256 clusters of a run, and -1 means cancelled, not a
            // byte count.
            if (keepGoing && (i & 255) == 255 && !keepGoing()) return -1;
        }
    }
    // Free bytes are the clusters without a set bit times the cluster size; with 1000 clusters,
    // 600 used and 4096 bytes per cluster the result is 1,638,400.
    return (g.TotalClusters - used) * bpc;
}

}  // namespace tw::ntfs
