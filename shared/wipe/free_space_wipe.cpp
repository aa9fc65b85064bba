/*
 * Fills a mounted drive's free space with temporary files in its root, once per pass of the wipe
 * method, and turns the outcome into the command's end. FillFreeSpace opens the mount point once
 * and measures the free bytes with FreeBytesUnder or the spec's fallback. Each pass then writes
 * unit-sized blocks from PassUnits into one or more files, all listed in a WipeFiles that deletes
 * them when the pass ends. A pass stops on a short write, an error or Cancel. FinishFreeSpaceWipe
 * then shows and reports the result with the summary.
 */
#include "shared/wipe/free_space_wipe.h"

#include "platform/write_tally.h"
#include "shared/ops/runner.h"
#include "shared/wipe/unique_fd.h"
#include "shared/wipe/wipe_pass.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tw::wipe {
namespace {

constexpr std::uint64_t kRunBytes = 1 << 20;  // units written in one transfer

// Integer percent capped at 100, with an empty total counting as complete: 1,500 of 4,000 bytes
// gives 37, and a drive with no free bytes shows full bars.
int PercentValue(std::uint64_t done, std::uint64_t total) {
    return static_cast<int>(total == 0 ? 100 : std::min<std::uint64_t>(100, done * 100 / total));
}

// Puts a comma before each group of three digits counted from the right: 1234567 becomes
// "1,234,567", and numbers under 1000 stay as they are.
std::string Grouped(std::uint64_t whole) {
    std::string digits = std::to_string(whole), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

using Fd = UniqueFd;

// The temporary files of one pass, deleted on every way out of it.
class WipeFiles {
public:
    // The folder descriptor is not owned, so it must outlive this object; in FillFreeSpace the
    // root descriptor is declared before it.
    explicit WipeFiles(int dir) : dir_(dir) {}
    ~WipeFiles() { removeAll(); }
    WipeFiles(const WipeFiles&) = delete;
    WipeFiles& operator=(const WipeFiles&) = delete;
    void add(std::string name) { names_.push_back(std::move(name)); }
    // False when one could not be deleted (`failed` names it).
    bool removeAll() {
        bool ok = true;
        // Every name is tried even after one fails, and a file already gone (ENOENT) is no
        // failure; when several fail, failed_ keeps the last.
        for (const std::string& n : names_)
            if (::unlinkat(dir_, n.c_str(), 0) != 0 && errno != ENOENT) {
                ok = false;
                failed_ = n;
            }
        // Emptied so that the destructor's later call deletes nothing a second time.
        names_.clear();
        return ok;
    }
    const std::string& failed() const { return failed_; }

private:
    int dir_;
    std::vector<std::string> names_;
    std::string failed_;
};

}  // namespace

std::optional<std::uint64_t> FreeBytesUnder(int dirFd) {
    struct statvfs v {};
    // A file system with zero blocks is taken as a driver that reports no size, so the caller uses
    // its fallback instead.
    if (::fstatvfs(dirFd, &v) != 0 || v.f_blocks == 0) return std::nullopt;
    return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

std::string FreeSpaceText(std::uint64_t f) {
    auto fixed = [](long double v, const char* unit) {
        // Rounds once, to whole hundredths, so the fraction never reads 100: 9.999 becomes 1000
        // hundredths, "10.00". 1610612736 bytes gives "1.50 GB".
        const auto hundredths = static_cast<std::uint64_t>(v * 100 + 0.5L);
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%02" PRIu64, hundredths % 100);
        return Grouped(hundredths / 100) + frac + unit;
    };
    if (f >= (1ull << 30)) return fixed(static_cast<long double>(f) / (1ull << 30), " GB");
    if (f < (1ull << 20)) return fixed(static_cast<long double>(f) / 1024, " KB");
    return fixed(static_cast<long double>(f) / (1ull << 20), " MB");
}

FreeSpaceWipeResult FillFreeSpace(ui::UiPort& port, WipeStream& stream, const FreeSpaceWipeSpec& spec, ops::Report& report) {
    FreeSpaceWipeResult result;
    const int passes = WipePassCount(spec.method);
    result.passes = passes;
    // A unit of 0 is taken as 1 byte so that the divisions below stay defined.
    const std::uint32_t bpc = std::max<std::uint32_t>(1, spec.unitBytes);
    const std::string firstName = spec.fileName(0);
    // Returning here leaves `ran` false, so FinishFreeSpaceWipe only shows this error; the path
    // shown is that of the pass's first file.
    Fd root(::open(spec.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        result.error = "Error creating wipe file: " + spec.driveText + "\\" + firstName;
        return result;
    }
    // The drive's free bytes now; from the loaded allocation map when the driver does not say.
    const std::uint64_t F =
        FreeBytesUnder(root.get()).value_or(spec.freeBytesFallback ? spec.freeBytesFallback() : std::uint64_t{0});
    result.freeBytes = F;
    const std::uint64_t total = F * static_cast<std::uint64_t>(passes);
    std::uint64_t B = 0, T = 0;
    result.ran = true;
    ops::ProgressScope progress(port, {spec.caption, ""});
    port.setProgressPanelVisible(false);
    port.setProgressValue("Free space:", FreeSpaceText(F));
    port.setProgressValue("Wipe method:", WipeMethodName(spec.method));
    port.setProgressValue("Pass:", "");
    port.setProgressValue("Wipe file:", "");
    port.setProgressBar("Pass progress:", 0);
    port.setProgressBar("Total progress:", 0);
    // With 4096-byte units the block holds 256 units, one 1 MiB transfer; a unit larger than
    // kRunBytes still gives one unit per transfer.
    const std::uint64_t maxUnits = std::max<std::uint64_t>(1, kRunBytes / bpc);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(maxUnits) * bpc);
    for (int p = 1; p <= passes && !result.cancelled && result.error.empty(); ++p) {
        B = 0;
        std::uint64_t k = 0, M = 0;
        std::uint64_t L = spec.fileLimit ? spec.fileLimit : UINT64_MAX;
        // Declared inside the loop so that each pass's files are deleted when the pass ends,
        // whether by break or by exception.
        WipeFiles files(root.get());
        auto shown = [&] { return spec.driveText + "\\" + spec.fileName(k); };
        auto create = [&]() {
            const std::string name = spec.fileName(k);
            // A fresh, truncated file; only one that opened enters the deletion list, and
            // O_NOFOLLOW refuses a link of that name.
            const int fd = ::openat(root.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) files.add(name);
            port.setProgressValue("Wipe file:", shown());
            return fd;
        };
        port.setProgressValue("Pass:", std::to_string(p) + " of " + std::to_string(passes));
        port.setProgressBar("Pass progress:", 0);
        Fd fd(create());
        // A file's bytes count as written only once the medium holds them: a failed fsync or
        // close (delayed write errors show only there) ends the pass with an error, never as a
        // full drive.
        auto storeFailed = [&](int err) {
            if (result.error.empty()) result.error = "Error writing wipe file: " + shown() + "\r\r" + std::strerror(err);
        };
        auto storeFile = [&]() {
            if (::fsync(fd.get()) != 0) {
                storeFailed(errno);
                // After a failed fsync the descriptor is closed without checking, so the storeFile
                // at the end of the pass does not run on it again.
                fd.reset();
                return false;
            }
            if (!fd.close()) {
                storeFailed(errno);
                return false;
            }
            return true;
        };
        // Only the pass's first file failing to open is an error; a later one ends the pass as a
        // full drive does.
        if (fd.get() < 0) {
            result.error = "Error creating wipe file: " + shown();
            break;
        }
        PassUnits units(stream, spec.method, p, bpc);
        std::uint64_t prepared = 0;
        bool full = false;
        while (!full) {
            // A driver that never reports the drive full must not be filled for ever.
            if (B >= F + F / 100 + 64ull * bpc) break;
            // L is cumulative within the pass (B counts the whole pass), so each new file's limit
            // starts where the last file ended.
            if (B > L) {
                if (!storeFile()) break;
                ++k;
                L += spec.fileLimit;
                // A file that cannot be created ends the pass as a full drive does.
                fd.reset(create());
                if (fd.get() < 0) break;
            }
            // Whole units up to the one that takes this file past its limit.
            const std::uint64_t n = L == UINT64_MAX ? maxUnits : std::min(maxUnits, (L - B) / bpc + 1);
            // A constant or pattern block is made once at the largest length needed and reused for
            // any block no longer than that.
            if (units.random() || n > prepared) {
                units.take(std::span<std::uint8_t>(block.data(), static_cast<std::size_t>(n) * bpc));
                if (!units.random()) prepared = n;
            }
            std::size_t done = 0;
            const std::size_t want = static_cast<std::size_t>(n) * bpc;
            int writeErrno = 0;
            // Writes in pieces as the system takes them; an interrupted write is retried and a
            // zero-byte write counts as a full drive (ENOSPC).
            while (done < want) {
                const ssize_t w = ::write(fd.get(), block.data() + done, want - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    writeErrno = w < 0 ? errno : ENOSPC;
                    break;
                }
                done += static_cast<std::size_t>(w);
                platform::CountWrittenBytes(static_cast<std::uint64_t>(w));
            }
            B += done;
            T += done;
            if (done < want) {
                full = true;
                // A drive that still has room did not fill up: that write failed. A file too large
                // ends a file of a split pass, never a pass of one file.
                const bool fileFull = writeErrno == EFBIG && spec.fileLimit != 0;
                // The drive counts as still having room when it reports at least one unit free; a
                // driver that reports no size counts as none.
                if (writeErrno != ENOSPC && !fileFull && FreeBytesUnder(root.get()).value_or(0) >= bpc)
                    result.error = "Error writing wipe file: " + shown() + "\r\r" + std::strerror(writeErrno);
            }
            // The bars move about every 1% of F (M steps by F / 100, at least 1).
            if (B >= M) {
                port.setProgressBar("Pass progress:", PercentValue(B, F));
                port.setProgressBar("Total progress:", PercentValue(T, total));
                M += std::max<std::uint64_t>(1, F / 100);
                // Bytes the medium could not take fail the pass here rather than at its end.
                if (PercentValue(B, F) % 10 == 1 && ::fsync(fd.get()) != 0) {
                    storeFailed(errno);
                    break;
                }
            }
            // Cancel is checked after every block; the files are still stored and deleted below.
            if (!progress.keepGoing()) {
                result.cancelled = true;
                result.cancelledPass = p;
                break;
            }
        }
        if (fd.get() >= 0) storeFile();
        // Deleting here lets a failure be reported; the destructor then finds the list empty.
        if (!files.removeAll() && result.error.empty())
            result.error = "Error deleting wipe file: " + spec.driveText + "\\" + files.failed();
        // Only a pass without error gets its line; k counts from 0, so k + 1 files were used.
        if (result.error.empty())
            report.done("pass " + std::to_string(p) + " of " + std::to_string(passes) + ": " + std::to_string(B) +
                         " bytes written in " + std::to_string(k + 1) + " file" + (k ? "s" : "") +
                         (result.cancelled ? " (cancelled)" : ""));
    }
    progress.close();
    result.lastPassBytes = B;
    return result;
}

ops::WriteOutcome FinishFreeSpaceWipe(ui::UiPort& port, ops::Report& report, const FreeSpaceWipeResult& result,
                                      const std::string& summary) {
    ops::WriteOutcome out;
    // A wipe that never began shows only its error; one that ran counts 0 items after an error,
    // and after Cancel the cancelled-pass text and a blank line come before the summary.
    if (!result.ran) {
        port.error(result.error);
        out.failed = true;
        return out;
    }
    out.ran = true;
    if (!result.error.empty()) report.failed(result.error);
    out.items = result.error.empty() ? 1 : 0;
    std::vector<std::string> lines{summary};
    if (result.cancelled) lines.insert(lines.begin(), {ops::CancelledPassText(result.cancelledPass, result.passes), ""});
    ops::FinishWriteCommand(port, report, out, result.error, lines, result.cancelled);
    return out;
}

}  // namespace tw::wipe
