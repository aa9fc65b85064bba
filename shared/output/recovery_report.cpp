/*
 * Builds the text forms that reports and listings share: JSON string literals and XML text, both
 * escaped after invalid UTF-8 is replaced. It renders a recovery report as JSON or as Digital
 * Forensics XML and stores either through a file writer that calls fsync. DigestingSink sits in
 * front of another block sink: each block or skipped run the inner sink accepts is also fed to the
 * chosen hashes. finishAll turns those hashes into hex texts at the end.
 */
#include "shared/output/recovery_report.h"

#include "platform/digests.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tw::output {

namespace {

// Control characters, quotes and backslashes escaped; bytes that are not valid UTF-8 become U+FFFD,
// so that a name from a damaged volume still makes a document every parser reads.
std::string ValidUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
        // A stray continuation byte or F8..FF gives 0 and is replaced.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        // C0 and C1 could only start overlong two-byte forms of ASCII, so they are rejected.
        if (ok && n == 2) ok = c >= 0xC2;
        if (ok) {
            out.append(s, i, n);
            i += n;
        } else {
            // One U+FFFD per bad byte, then decoding resumes at the next byte: A, C3, ( becomes A,
            // U+FFFD, ( because ( is not a continuation byte.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string JsonQuoted(const std::string& raw) {
    const std::string s = ValidUtf8(raw);
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

// XML 1.0 cannot carry most control characters even escaped: they become U+FFFD.
std::string XmlEscaped(const std::string& raw) {
    // Tab, LF and CR are kept. The apostrophe is not escaped, which is enough for element text and
    // double-quoted attributes.
    const std::string s = ValidUtf8(raw);
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if ((c < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || c == 0x7F) out += "\xEF\xBF\xBD";
            else out += ch;
        }
    }
    return out;
}

namespace {

std::string U(std::uint64_t v) { return std::to_string(v); }

// Only the text is escaped; name is written as given, prefix included, so it must already be a
// valid element name.
void Element(std::string& out, int indent, const char* name, const std::string& text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += std::string("<") + name + ">" + XmlEscaped(text) + "</" + name + ">\n";
}

}  // namespace

std::string ProgramVersion() { return TW_VERSION; }

void NoteNotRecovered(RecoveredFileEntry& e, const std::string& line, bool skipped) {
    // A status already set to failed or skipped stays; only an empty or "recovered" one is
    // overwritten.
    if (e.status.empty() || e.status == "recovered") e.status = skipped ? "skipped" : "failed";
    const std::size_t colon = line.find(": ");
    // The reason is what follows the first ": ", with the file's own path stripped when it leads.
    // For "Error: /A.TXT: cluster 7 unreadable" with source path /A.TXT, the reason is "cluster 7
    // unreadable".
    std::string reason = colon == std::string::npos ? line : line.substr(colon + 2);
    if (reason.rfind(e.sourcePath + ": ", 0) == 0) reason.erase(0, e.sourcePath.size() + 2);
    e.reason = std::move(reason);
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the local tm rather than the static one gmtime shares. The text has the form
    // YYYY-MM-DDTHH:MM:SSZ.
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string RecoveryReportJson(const RecoveryReport& r) {
    std::string o = "{\n";
    o += "  \"program\": " + JsonQuoted(r.program) + ",\n";
    o += "  \"version\": " + JsonQuoted(r.version) + ",\n";
    o += "  \"command_line\": [";
    for (std::size_t i = 0; i < r.commandLine.size(); ++i) o += (i ? ", " : "") + JsonQuoted(r.commandLine[i]);
    o += "],\n";
    o += "  \"start_time\": " + JsonQuoted(r.started) + ",\n";
    o += "  \"end_time\": " + JsonQuoted(r.ended) + ",\n";
    o += "  \"image\": {\"path\": " + JsonQuoted(r.imagePath) + ", \"size\": " + U(r.imageSize) + "},\n";
    o += "  \"volume\": {\"type\": " + JsonQuoted(r.volumeType) + ", \"offset\": " + U(r.volumeOffset) +
         ", \"serial\": " + JsonQuoted(r.volumeSerial) + ", \"label\": " + JsonQuoted(r.volumeLabel) +
         ", \"cluster_size\": " + U(r.clusterSize) + "},\n";
    o += "  \"files\": [";
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        const RecoveredFileEntry& f = r.files[i];
        o += i ? ",\n    {" : "\n    {";
        o += "\"source_path\": " + JsonQuoted(f.sourcePath) + ", \"entry\": " + std::to_string(f.entry) +
             ", \"size\": " + U(f.claimedSize) + ", \"recovered_bytes\": " + U(f.recoveredBytes) +
             ", \"status\": " + JsonQuoted(f.status);
        if (!f.reason.empty()) o += ", \"reason\": " + JsonQuoted(f.reason);
        if (!f.outputPath.empty()) o += ", \"output_path\": " + JsonQuoted(f.outputPath);
        o += ", \"times\": {";
        for (std::size_t t = 0; t < f.times.size(); ++t)
            o += (t ? ", " : "") + JsonQuoted(f.times[t].name) + ": " + JsonQuoted(f.times[t].iso);
        o += "}, \"byte_runs\": [";
        for (std::size_t k = 0; k < f.runs.size(); ++k) {
            const ReportByteRun& b = f.runs[k];
            o += (k ? ", " : "") + std::string("{\"file_offset\": ") + U(b.fileOffset);
            // fs_offset is relative to the volume, and img_offset adds the volume's start: a run
            // at 4096 in a volume at 32256 gives img_offset 36352. A hole has neither offset, only
            // "hole": true.
            if (!b.hole) o += ", \"fs_offset\": " + U(b.volumeOffset) + ", \"img_offset\": " + U(r.volumeOffset + b.volumeOffset);
            o += ", \"len\": " + U(b.length) + (b.hole ? ", \"hole\": true}" : "}");
        }
        o += "]";
        // md5 and sha256 are written together, keyed on md5 alone.
        if (!f.md5.empty()) o += ", \"md5\": " + JsonQuoted(f.md5) + ", \"sha256\": " + JsonQuoted(f.sha256);
        o += "}";
    }
    // No files gives "files": [] with both brackets on one line.
    o += r.files.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return o;
}

std::string RecoveryReportDfxml(const RecoveryReport& r) {
    std::string o = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    o += "<dfxml xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\"\n"
         "       xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
         "       xmlns:tw=\"https://tarnwick.org/dfxml/recovery\" version=\"1.2.0\">\n";
    o += "  <metadata>\n    <dc:type>Recovery report</dc:type>\n  </metadata>\n";
    o += "  <creator version=\"1.0\">\n";
    Element(o, 4, "program", r.program);
    Element(o, 4, "version", r.version);
    o += "    <execution_environment>\n";
    std::string cmd;
    // Arguments are joined with single spaces, without quoting.
    for (const auto& a : r.commandLine) cmd += (cmd.empty() ? "" : " ") + a;
    Element(o, 6, "command_line", cmd);
    Element(o, 6, "start_time", r.started);
    o += "    </execution_environment>\n  </creator>\n";
    o += "  <source>\n";
    Element(o, 4, "image_filename", r.imagePath);
    Element(o, 4, "imagesize", U(r.imageSize));
    o += "  </source>\n";
    o += "  <volume offset=\"" + U(r.volumeOffset) + "\">\n";
    Element(o, 4, "ftype_str", r.volumeType);
    Element(o, 4, "block_size", U(r.clusterSize));
    Element(o, 4, "tw:serial", r.volumeSerial);
    Element(o, 4, "tw:label", r.volumeLabel);
    for (const RecoveredFileEntry& f : r.files) {
        o += "    <fileobject>\n";
        Element(o, 6, "filename", f.sourcePath);
        Element(o, 6, "filesize", U(f.claimedSize));
        // Every file in the report is marked unallocated.
        Element(o, 6, "alloc", "0");
        Element(o, 6, "inode", std::to_string(f.entry));
        for (const ReportTime& t : f.times) Element(o, 6, t.name.c_str(), t.iso);
        o += "      <byte_runs>\n";
        for (const ReportByteRun& b : f.runs) {
            o += "        <byte_run file_offset=\"" + U(b.fileOffset) + "\"";
            // A hole is recorded as a zero fill with no volume or image offset.
            if (b.hole) o += " fill=\"0\"";
            else o += " fs_offset=\"" + U(b.volumeOffset) + "\" img_offset=\"" + U(r.volumeOffset + b.volumeOffset) + "\"";
            o += " len=\"" + U(b.length) + "\"/>\n";
        }
        o += "      </byte_runs>\n";
        if (!f.md5.empty()) {
            o += "      <hashdigest type=\"md5\">" + f.md5 + "</hashdigest>\n";
            o += "      <hashdigest type=\"sha256\">" + f.sha256 + "</hashdigest>\n";
        }
        Element(o, 6, "tw:status", f.status);
        Element(o, 6, "tw:recovered_bytes", U(f.recoveredBytes));
        if (!f.reason.empty()) Element(o, 6, "tw:reason", f.reason);
        if (!f.outputPath.empty()) Element(o, 6, "tw:output_path", f.outputPath);
        o += "    </fileobject>\n";
    }
    o += "  </volume>\n";
    o += "  <rusage>\n";
    Element(o, 4, "tw:end_time", r.ended);
    o += "  </rusage>\n</dfxml>\n";
    return o;
}

bool WriteRecoveryReport(const RecoveryReport& report, const std::string& path, std::string* error) {
    // A case-insensitive suffix test: "R.XML" gives DFXML, and any other name, with or without an
    // extension, gives JSON.
    auto endsWith = [&](const char* ext) {
        const std::size_t n = std::strlen(ext);
        if (path.size() < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != ext[i]) return false;
        return true;
    };
    return WriteReportFile(path, endsWith(".xml") ? RecoveryReportDfxml(report) : RecoveryReportJson(report), error);
}

bool WriteReportFile(const std::string& path, const std::string& text, std::string* error) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; an existing
    // regular file is truncated and rewritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync makes the report reach the disk before success is returned. EINVAL, which fsync gives
    // for files that cannot be synchronised, is not counted as a failure.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        if (error) *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // A failed close is a failure too, since a delayed write error can surface there.
    if (::close(fd) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Keeps the three hash states behind a pointer so the header needs none of the platform's hash
// types. The destructor is defaulted here, where State is complete.
struct DigestingSink::State {
    platform::Md5 md5;
    platform::Sha1 sha1;
    platform::Sha256 sha256;
};

DigestingSink::DigestingSink(ops::BlockSink& inner, DigestChoice choice)
    : inner_(inner), choice_(choice), state_(std::make_unique<State>()) {}
DigestingSink::~DigestingSink() = default;

void DigestingSink::digest(const std::uint8_t* data, std::size_t len) {
    if (choice_.md5) state_->md5.update(data, len);
    if (choice_.sha1) state_->sha1.update(data, len);
    if (choice_.sha256) state_->sha256.update(data, len);
}

bool DigestingSink::write(std::span<const std::uint8_t> data) {
    // Data is hashed and counted only after the inner sink accepts it, so a failed write leaves
    // the digests and byte count as they were.
    if (!inner_.write(data)) return false;
    digest(data.data(), data.size());
    bytes_ += data.size();
    return true;
}

bool DigestingSink::skip(std::uint64_t n) {
    if (!inner_.skip(n)) return false;
    // A skipped run reads back as zeros, so it is hashed as n zero bytes in 64 KiB pieces: n =
    // 100000 gives pieces of 65536 and 34464.
    static const std::uint8_t zeros[65536] = {};
    for (std::uint64_t left = n; left > 0;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof zeros));
        digest(zeros, piece);
        left -= piece;
    }
    bytes_ += n;
    return true;
}

// Finishes each chosen hash and gives it as hex text; an unchosen one stays an empty string.
DigestTexts DigestingSink::finishAll() {
    DigestTexts t;
    if (choice_.md5) {
        const auto m = state_->md5.finish();
        t.md5 = platform::HexText(m.data(), m.size());
    }
    if (choice_.sha1) {
        const auto s = state_->sha1.finish();
        t.sha1 = platform::HexText(s.data(), s.size());
    }
    if (choice_.sha256) {
        const auto s = state_->sha256.finish();
        t.sha256 = platform::HexText(s.data(), s.size());
    }
    return t;
}

void DigestingSink::finishDigests(std::string& md5, std::string& sha256) {
    // Only the MD5 and SHA-256 texts are kept; a SHA-1 text, if chosen, is dropped.
    DigestTexts t = finishAll();
    md5 = std::move(t.md5);
    sha256 = std::move(t.sha256);
}

}  // namespace tw::output
