// The report of a recovery that an examiner can file: which image and volume, and for every file
// asked for its source path and entry, the size it claimed and the bytes recovered, how it ended,
// its times, where its bytes lay on the volume, and the digests of the recovered bytes. Written as
// Digital Forensics XML (a .xml file: `fileobject` elements with `byte_runs` and `hashdigest`) or as
// JSON (any other name). No Qt.
#pragma once

#include "shared/ops/block_copy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw::output {

// Bytes of a recovered file that came from one place on the volume.
struct ReportByteRun {
    std::uint64_t fileOffset = 0;
    std::uint64_t volumeOffset = 0;  // from the start of the volume (the partition)
    std::uint64_t length = 0;
    bool hole = false;               // a sparse run: zeros, read from nowhere
};

struct ReportTime {
    std::string name;  // "mtime", "atime", "crtime"
    std::string iso;   // ISO 8601; without a zone where the volume keeps local times
};

struct RecoveredFileEntry {
    std::string sourcePath;          // "C:\DOCS\?ELME.TXT"
    std::int64_t entry = -1;         // the directory entry's index or the file record's number
    std::uint64_t claimedSize = 0;   // the size the entry gives
    std::uint64_t recoveredBytes = 0;
    std::string status;              // "recovered", "partial", "failed", "skipped"
    std::string reason;              // why, when not recovered
    std::string outputPath;          // the new file, when one was made
    std::vector<ReportTime> times;
    std::vector<ReportByteRun> runs;
    std::string md5, sha256;         // of the recovered bytes; empty when none were recovered
};

// A file that did not end recovered: its status ("skipped", or "failed" unless it is already "partial")
// and the reason, taken from the command's report line ("failed: C:\X: why" gives "why").
void NoteNotRecovered(RecoveredFileEntry& entry, const std::string& line, bool skipped);

struct RecoveryReport {
    std::string program;             // "tarnwick-fat"
    std::string version;
    std::vector<std::string> commandLine;
    std::string imagePath;
    std::uint64_t imageSize = 0;
    std::uint64_t volumeOffset = 0;  // where the volume starts in the image (a partition)
    std::string volumeType;          // "FAT16", "NTFS"
    std::string volumeSerial;
    std::string volumeLabel;
    std::uint32_t clusterSize = 0;
    std::string started, ended;      // ISO 8601 UTC
    std::vector<RecoveredFileEntry> files;
};

// A text as a JSON string (quotes included) and as XML character data: control characters escaped
// (JSON) or replaced by U+FFFD (XML 1.0 cannot carry them), bytes that are not UTF-8 replaced by U+FFFD.
std::string JsonQuoted(const std::string& text);
std::string XmlEscaped(const std::string& text);

// The programs' version ("5.0.0").
std::string ProgramVersion();

// The current time as ISO 8601 UTC ("2026-12-15T18:00:00Z").
std::string UtcNow();

// Writes the report to `path`: DFXML when the name ends in ".xml" (any case), else JSON. False with
// the system's reason in `error` when the file could not be written in full.
bool WriteRecoveryReport(const RecoveryReport& report, const std::string& path, std::string* error);
std::string RecoveryReportJson(const RecoveryReport& report);
// Writes a report's text to `path` (replaced, never through a link) and onto the medium; false with
// the system's reason in `error` when it could not be written in full.
bool WriteReportFile(const std::string& path, const std::string& text, std::string* error);
std::string RecoveryReportDfxml(const RecoveryReport& report);

// A sink that passes every byte on to another one and digests what it passes (holes as zeros), so
// that the report's digests are those of the bytes written, computed while they are copied.
struct DigestChoice {
    bool md5 = true, sha1 = false, sha256 = true;
};
struct DigestTexts {
    std::string md5, sha1, sha256;  // lower-case hexadecimal; empty when not chosen
};

class DigestingSink final : public ops::BlockSink {
public:
    explicit DigestingSink(ops::BlockSink& inner, DigestChoice choice = {});
    ~DigestingSink() override;
    bool write(std::span<const std::uint8_t> data) override;
    bool skip(std::uint64_t n) override;
    bool finish() override { return inner_.finish(); }
    std::string failure() const override { return inner_.failure(); }
    std::uint64_t bytes() const { return bytes_; }
    // Lower-case hexadecimal digests of everything passed so far; call once, at the end.
    void finishDigests(std::string& md5, std::string& sha256);
    DigestTexts finishAll();

private:
    struct State;
    void digest(const std::uint8_t* data, std::size_t len);
    ops::BlockSink& inner_;
    DigestChoice choice_;
    std::unique_ptr<State> state_;
    std::uint64_t bytes_ = 0;
};

// A sink that keeps nothing: digests of data that is only read.
class DiscardSink final : public ops::BlockSink {
public:
    bool write(std::span<const std::uint8_t>) override { return true; }
    bool skip(std::uint64_t) override { return true; }
    bool finish() override { return true; }
};

}  // namespace tw::output
