/*
 * Loads a drive's volume and all its MFT records under the progress window, and builds the texts
 * for a load that fails or finds the volume cut short. LoadDriveVolume first calls LoadVolume; on
 * failure it shows LoadFailureText and unloads. It then warns about a short or damaged size and
 * about another file system, and loads the records with a throttled progress callback. A load
 * error unloads again. A cancelled load returns false with the volume still loaded. Causes come
 * from the source path in this order: a problem with the source, another file system, then an
 * image smaller than its boot record.
 */
#include "ntfs/app/commands/load_drive.h"
#include "ntfs/app/commands/reports.h"

#include "platform/volume_problem.h"

#include <chrono>
#include <cstdint>
#include <exception>

namespace tw::ntfs {

bool RequireDrive(NtfsContext& ctx) {
    // '?' is the letter of a volume that is not loaded.
    if (ctx.volume.DriveLetter() != '?') return false;
    ctx.port.error(kNoDriveSelected);
    return true;
}

namespace {

// The size the boot record gives the volume and the size of its source; 0, 0 when unknown.
std::pair<std::uint64_t, std::uint64_t> VolumeSizes(NtfsVolume& volume, char letter) {
    // Clearing bit 0x20 turns a lowercase ASCII letter into uppercase: 'c' (0x63) becomes 'C'
    // (0x43).
    const platform::VolumeSource* source = volume.raw().source(char(letter & ~0x20));
    const NtfsGeometry& g = volume.geometry();
    const std::int64_t sectors = g.TotalSectors();
    // Returns {0, 0} when the source is missing, the geometry is unusable, or sectors × bytes per
    // sector would overflow int64. The "held < boot" test in the callers is then false, so no size
    // is reported.
    if (!source || g.BytesPerSector <= 0 || sectors <= 0 || sectors > INT64_MAX / g.BytesPerSector) return {0, 0};
    return {std::uint64_t(sectors) * std::uint64_t(g.BytesPerSector), source->size()};
}

std::string SourcePathOf(NtfsVolume& volume, char letter, const std::string& sourcePath) {
    // A path from the caller wins. Otherwise the source's whole-volume path is used, which may be
    // empty.
    if (!sourcePath.empty()) return sourcePath;
    return platform::WholeVolumePath(volume.raw().source(char(letter & ~0x20)));
}

}  // namespace

std::string LoadFailureText(NtfsVolume& volume, int code, char letter, const std::string& sourcePath) {
    const std::string path = SourcePathOf(volume, letter, sourcePath);
    std::string cause;
    if (!path.empty()) {
        cause = platform::VolumeSourceProblem(path);
        // Each check runs only if the ones before found nothing, so the first cause found is the
        // one shown.
        if (cause.empty() && code == kNotNtfs) cause = platform::OtherFileSystemCause(path, platform::FsHint::Ntfs);
        // $MFT or $Bitmap past the end of a cut image.
        if (cause.empty() && (code == kMftNotFound || code == kBitmapNotFound)) {
            const auto [boot, held] = VolumeSizes(volume, letter);
            // For example, a 1,000,000-byte image whose boot record gives 2,000,000 bytes is
            // reported as a possible cut image.
            if (held < boot)
                cause = "\"" + path + "\" holds " + std::to_string(held) + " bytes, less than the " + std::to_string(boot) +
                        " bytes its boot record gives the volume (a cut image?).";
        }
    }
    return platform::WithCause(NtfsVolume::LoadVolumeMessage(code, letter), cause);
}

namespace {

std::string DamagedTotalText(NtfsVolume& volume, char letter, const std::string& sourcePath) {
    const NtfsGeometry& g = volume.geometry();
    const platform::VolumeSource* source = volume.raw().source(char(letter & ~0x20));
    // Without a source the size held is shown as 0 bytes.
    const std::uint64_t held = source ? source->size() : 0;
    const std::string path = SourcePathOf(volume, letter, sourcePath);
    const std::string where = path.empty() ? std::string("the partition") : "\"" + path + "\"";
    // The stored count, unsigned: a damaged field is shown as stored, never as a negative number.
    const std::string total = "Its total of " + std::to_string(std::uint64_t(g.TotalSectors())) + " sectors";
    const std::string ofSize = " of " + std::to_string(g.BytesPerSector) + " bytes";
    std::string why;
    switch (g.TotalDamage) {
        // An undamaged total returns empty, so ShortVolumeText goes on to compare the sizes.
        case DamagedTotal::None: return {};
        case DamagedTotal::NotPositive:
            // A total of zero is reported as no size. A negative total is shown through the
            // unsigned cast as a very large count, and is reported as too many bytes.
            why = g.TotalSectors() == 0 ? total + " gives the volume no size."
                                        : total + ofSize + " is more bytes than 64-bit arithmetic can carry.";
            break;
        case DamagedTotal::TooLarge: why = total + ofSize + " is more bytes than 64-bit arithmetic can carry."; break;
        case DamagedTotal::EndsBeforeMft:
            why = total + " ends before the first record of $MFT, at sector " + std::to_string(g.MftStartSector) + ".";
            break;
        case DamagedTotal::FarBeyondSource:
            why = total + ofSize + " is far more than the " + std::to_string(held) + " bytes " + where + " holds.";
            break;
    }
    return std::string("Drive ") + char(letter & ~0x20) + ": has a damaged boot sector.\r\r" + why +
           " The volume is taken to end where " + where + " ends, after " + std::to_string(held) + " bytes.";
}

}  // namespace

std::string ShortVolumeText(NtfsVolume& volume, char letter, const std::string& sourcePath) {
    // A damaged total replaces the short-volume warning; the two are never shown together.
    if (std::string damaged = DamagedTotalText(volume, letter, sourcePath); !damaged.empty()) return damaged;
    const auto [boot, held] = VolumeSizes(volume, letter);
    return platform::ShortVolumeWarning(std::string(1, char(letter & ~0x20)) + ":", SourcePathOf(volume, letter, sourcePath),
                                        boot, held);
}

bool LoadDriveVolume(NtfsContext& ctx, char letter, const std::string& sourcePath) {
    const int r = ctx.volume.LoadVolume(letter);
    if (r != kLoaded) {
        ctx.port.error(LoadFailureText(ctx.volume, r, letter, sourcePath));
        ctx.volume.Unload();
        return false;
    }
    if (const std::string warning = ShortVolumeText(ctx.volume, letter, sourcePath); !warning.empty())
        ctx.port.warning(warning);
    if (!ctx.volume.OtherFileSystem().empty()) ctx.port.warning(ctx.volume.OtherFileSystemWarning());
    ctx.port.beginProgress(std::string("Drive ") + char(letter & ~0x20) + ":", "");
    ctx.port.setMainWindowEnabled(false);
    // The loader calls back once per percent; window events run at most every 50 ms so that a
    // load of a million records spends its time loading, while Cancel still answers at once.
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    try {
        ctx.model.LoadAllMftRecords([&](const std::string& message, int percent) {
            const auto now = std::chrono::steady_clock::now();
            // 100 percent is always shown, even inside the 50 ms window.
            if (now - last >= std::chrono::milliseconds(50) || percent >= 100) {
                last = now;
                ctx.port.setProgressText(message);
                ctx.port.setProgressPosition(percent);
                ctx.port.processEvents();
            }
            // Returns false once the port reports Cancel.
            return !ctx.port.cancelled();
        });
    } catch (const std::exception&) {
        // A failure inside the load keeps whatever was built.
    }
    // Cancel is read before the window is enabled again and the progress window is closed.
    const bool cancelled = ctx.port.cancelled();
    ctx.port.setMainWindowEnabled(true);
    ctx.port.pause(500);
    ctx.port.endProgress();
    ctx.port.processEvents();
    // A load error unloads the volume and returns false, even after a Cancel.
    if (!ctx.model.LoadError().empty()) {
        ctx.port.error(ctx.model.LoadError());
        ctx.volume.Unload();
        return false;
    }
    // The skipped-records warning is shown only for a load that was not cancelled.
    if (const std::string skipped = SkippedSummary(ctx.model); !cancelled && !skipped.empty()) ctx.port.warning(skipped);
    return !cancelled;
}

}  // namespace tw::ntfs
