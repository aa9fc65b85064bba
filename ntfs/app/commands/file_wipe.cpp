#include "ntfs/app/commands/file_wipe.h"

#include "ntfs/engine/attribute_walk.h"
#include "ntfs/engine/ntfs_layout.h"
#include "platform/volume_source.h"
#include "shared/ops/runner.h"
#include "shared/wipe/file_wipe_workers.h"
#include "shared/wipe/wipe_dialogs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tw::ntfs {
namespace {

using wipe::FileWipeResult;
using wipe::WipeMethodChoice;

constexpr std::uint16_t kReadOnly = 0x0001;
constexpr std::uint16_t kSystem = 0x0004;
constexpr std::uint8_t kDosNamespace = 2;
// Attribute header flags of data that is not stored as it reads.
constexpr std::size_t kAttrFlags = 12;
constexpr std::uint16_t kAttrCompressed = 0x00FF, kAttrEncrypted = 0x4000;

std::string DriveText(char letter) { return std::string(1, letter) + ":"; }

// The selected entries, each once.
std::vector<std::int32_t> Chosen(const MftModel& model, const std::vector<std::int32_t>& entries) {
    std::vector<std::int32_t> out;
    std::vector<bool> seen(model.FileInfoList().size(), false);
    for (std::int32_t i : entries)
        if (i >= 0 && std::size_t(i) < seen.size() && !seen[std::size_t(i)]) {
            seen[std::size_t(i)] = true;
            out.push_back(i);
        }
    return out;
}

// The texts of the selection rules of one wipe.
struct SelectionRules {
    const char* deleted;
    const char* system;
    const char* empty;
};
constexpr SelectionRules kDataRules{"Use Attribute Wipe and Purge functions on deleted files.", "Cannot wipe system files.",
                                    "Cannot wipe empty MFT records."};
constexpr SelectionRules kSlackRules{"Cannot wipe slack for deleted files.", "Cannot wipe slack in system files.",
                                     "Cannot wipe slack for empty MFT records."};

// The first rule the entry breaks, as its message; empty when it may be wiped.
std::string SelectionProblem(const MftModel& model, const tfileinfo& e, const SelectionRules& rules) {
    const tmftrec& r = model.RecordOf(e);
    const std::string full = FullName(model, e);
    if (r.Directory) return "Directory selected: " + full + "\rSelect files directly, recursive wiping not allowed.";
    if (r.Deleted) return "Deleted file selected: " + full + "\r" + rules.deleted;
    if (r.DosAttributes & kSystem) return "System file selected: " + full + "\r" + rules.system;
    if (e.Namespace == kNoNamespace) return "Invalid file selected: " + std::string(model.Name(e)) + "\r" + rules.empty;
    return {};
}

// The drive guard, "No files selected" and the selection rules; the entries to wipe, or nothing
// after a message.
bool CheckSelection(NtfsWriteContext& ctx, const std::vector<std::int32_t>& entries, const SelectionRules& rules,
                    std::vector<std::int32_t>* chosen, WriteOutcome& out) {
    if (RequireDrive(ctx.base)) return false;
    const MftModel& model = ctx.base.model;
    *chosen = Chosen(model, entries);
    if (chosen->empty()) {
        ctx.base.port.error("No files selected");
        return false;
    }
    for (std::int32_t i : *chosen)
        if (std::string problem = SelectionProblem(model, model.FileInfoList()[std::size_t(i)], rules); !problem.empty()) {
            ctx.base.port.error(problem);
            out.failed = true;
            return false;
        }
    return true;
}

// The mount point must hold this drive before a file is wiped in its name.
bool CheckMount(NtfsWriteContext& ctx, WriteOutcome& out) {
    if (NtfsMountHoldsVolume(ctx.mountPoint, ctx.base.volume, ctx.base.model)) return true;
    ctx.base.port.error(wipe::MountMismatchText(ctx.mountPoint, DriveText(ctx.base.volume.DriveLetter())));
    out.failed = true;
    return false;
}

// The entry's file under the mount point: its folders by the names of their records (never by
// cutting a path text), walked without following links.
bool OpenUnderMount(const NtfsWriteContext& ctx, const tfileinfo& e, wipe::MountedFile& place, const std::string& suffix = {}) {
    const MftModel& model = ctx.base.model;
    std::vector<std::string> folders;
    if (!e.hasPath) return place.openFolder(ctx.mountPoint, {}, {});
    const tfileinfo* q = &e;
    while (q->Parent > 5 && folders.size() < 255) {
        const std::int32_t x = model.RecordIndex(q->Parent);
        if (x < 0) return place.openFolder(ctx.mountPoint, {}, {});
        const auto names = model.Names(x);
        if (names.empty() || model.MftRecList()[std::size_t(x)].Deleted) return place.openFolder(ctx.mountPoint, {}, {});
        q = &names.front();
        folders.emplace_back(model.Name(*q));
    }
    if (q->Parent != 5) return place.openFolder(ctx.mountPoint, {}, {});
    std::reverse(folders.begin(), folders.end());
    return place.openFolder(ctx.mountPoint, folders, std::string(model.Name(e)) + suffix);
}

wipe::ListedFile Listed(const NtfsWriteContext& ctx, const tfileinfo& e) {
    const MftModel& model = ctx.base.model;
    return {std::uint64_t(std::max<std::int64_t>(0, model.RecordOf(e).Size)),
            std::uint32_t(ctx.base.volume.geometry().BytesPerCluster), ResidentData(model, e.Record)};
}

// The file's attributes set to none through ntfs-3g's attribute of the file's flags.
std::string ClearAttributes(const wipe::MountedFile& place) {
    const int fd = place.open(O_RDONLY);
    if (fd < 0) return std::string("open: ") + std::strerror(errno);
    const std::array<std::uint8_t, 4> none{};
    const int rc = ::fsetxattr(fd, "system.ntfs_attrib_be", none.data(), none.size(), 0);
    const int err = errno;
    ::close(fd);
    return rc == 0 ? std::string() : std::string("The file's attributes cannot be changed: ") + std::strerror(err);
}

// The other names of a file with hard links, deleted after its data: the file goes, not one of
// its names. A DOS name goes with the long name it belongs to.
std::string DeleteOtherNames(const NtfsWriteContext& ctx, const tfileinfo& wiped) {
    const MftModel& model = ctx.base.model;
    for (const tfileinfo& other : model.Names(wiped.Record)) {
        if (&other == &wiped || other.Namespace == kDosNamespace || !other.hasPath) continue;
        wipe::MountedFile place;
        if (!OpenUnderMount(ctx, other, place)) return "Its other name " + FullName(model, other) + " cannot be found.";
        if (!place.unlink()) {
            if (errno == ENOENT) continue;
            return "Its other name " + FullName(model, other) + " cannot be deleted: " + std::strerror(errno);
        }
    }
    return {};
}

// ---- Named streams through the mount -------------------------------------------------------------

// ntfs-3g shows a file's named streams as entries "file:stream" of its folder with
// streams_interface=windows; there they are overwritten in place like the file's data. (Written as
// extended attributes, its other interface, a stream is moved to new clusters and its old bytes
// stay behind: a file whose streams cannot be reached as entries is not wiped.)
struct StreamPlace {
    std::string name;
    wipe::ListedFile listed;
    wipe::MountedFile at;
};

std::string StreamProblem(const std::string& name, const std::string& why) { return "Its stream " + name + " " + why; }

// Every named stream of the file found through the mount with its listed size; nothing is changed.
// Empty when all were found, else why not.
std::string FindStreams(const NtfsWriteContext& ctx, const tfileinfo& e, const wipe::MountedFile& file,
                        std::vector<std::unique_ptr<StreamPlace>>& places) {
    const MftModel& model = ctx.base.model;
    const auto bpc = std::uint32_t(ctx.base.volume.geometry().BytesPerCluster);
    struct stat fileSt {};
    {
        const int fd = file.open(O_RDONLY);
        if (fd < 0) return std::string("open: ") + std::strerror(errno);
        const bool statted = ::fstat(fd, &fileSt) == 0;
        ::close(fd);
        if (!statted) return std::string("stat: ") + std::strerror(errno);
    }
    for (std::uint32_t ref : model.Attrs(e.Record)) {
        const tdataattr& a = model.DataAttrList()[ref];
        if (a.Type != layout::attr::kData || a.nameId == 0) continue;
        const std::string name = model.AttrName(a);
        if (std::any_of(places.begin(), places.end(), [&](const auto& p) { return p->name == name; })) continue;
        auto p = std::make_unique<StreamPlace>();
        p->name = name;
        p->listed = {std::uint64_t(std::max<std::int64_t>(0, a.Size)), bpc, a.ValueOffset > 0};
        // The entry must be the file's own stream (the same inode), not a file named "a:b".
        bool found = false;
        std::uint64_t size = 0;
        if (OpenUnderMount(ctx, e, p->at, ":" + name)) {
            const int fd = p->at.open(O_RDONLY);
            struct stat st {};
            found = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_ino == fileSt.st_ino && st.st_dev == fileSt.st_dev;
            size = std::uint64_t(st.st_size);
            if (fd >= 0) ::close(fd);
        }
        if (!found)
            return StreamProblem(name, "cannot be overwritten in place through " + ctx.mountPoint +
                                           ": mount the drive with ntfs-3g's option streams_interface=windows.");
        if (size != p->listed.size) return StreamProblem(name, "changed since the drive was loaded.");
        places.push_back(std::move(p));
    }
    return {};
}

// The listed file found through the mount as loaded (its size), changing nothing.
std::string CheckListedFile(const wipe::MountedFile& place, const wipe::ListedFile& listed) {
    const int fd = place.open(O_RDONLY);
    if (fd < 0) return std::string("open: ") + std::strerror(errno);
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && std::uint64_t(st.st_size) == listed.size;
    ::close(fd);
    return same ? std::string() : "Its size changed since the drive was loaded. Reload drive to refresh the file tree.";
}

// ---- The raw slack wipe ---------------------------------------------------------------------------

// The unnamed data of a record as the volume holds it now: base record and extension records.
struct DataOnDisk {
    bool found = false, resident = false, stored = true;  // stored: neither compressed nor encrypted
    std::int64_t size = 0;
    tclusterruns runs;
};

std::string ReadDataOnDisk(NtfsVolume& volume, const MftModel& model, std::int32_t record, DataOnDisk& d) {
    const char letter = volume.DriveLetter();
    tbytearray rec;
    if (!volume.ReadMftRecord(letter, false, rec, record)) return "Its file record cannot be read.";
    using namespace layout;
    const std::uint16_t flags = le16(rec.data(), rec.size(), record::kFlags);
    if (!(flags & record::kFlagInUse) || (flags & record::kFlagDirectory)) return "Its file record is no longer in use.";
    std::vector<std::pair<std::int64_t, tclusterruns>> pieces;
    auto take = [&](const std::uint8_t* bytes, std::size_t size) {
        WalkAttributes(bytes, size, [&](const AttributeView& a) {
            if (a.type != attr::kData || a.declaredNameChars != 0) return;
            d.found = true;
            if (!a.nonResident) {
                d.resident = true;
                d.size = a.valueLength;
                return;
            }
            if (le16(bytes, size, a.offset + kAttrFlags) & (kAttrCompressed | kAttrEncrypted)) d.stored = false;
            if (a.lowestVcn == 0) d.size = a.dataSize;
            tclusterruns runs;
            if (a.pairs) AppendDecodedRuns(a.pairs, a.pairsLen, runs);
            pieces.emplace_back(a.lowestVcn, std::move(runs));
        });
    };
    take(rec.data(), rec.size());
    for (std::int64_t number : model.Extents(record)) {
        tbytearray ext;
        if (!volume.ReadMftRecord(letter, false, ext, number)) return "An extension of its file record cannot be read.";
        const std::uint64_t base = le64(ext.data(), ext.size(), record::kBaseRecord) & kRecordNumberMask;
        if (!(le16(ext.data(), ext.size(), record::kFlags) & record::kFlagInUse) || base != std::uint64_t(record))
            return "An extension of its file record is no longer its own.";
        take(ext.data(), ext.size());
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [vcn, runs] : pieces) d.runs.insert(d.runs.end(), runs.begin(), runs.end());
    return {};
}

// The cluster that holds byte `offset` of the runs; -1 in a sparse run, -2 past their end.
std::int64_t ClusterAt(const tclusterruns& runs, std::int64_t vcn) {
    for (const DataRun& run : runs) {
        if (run.Length <= 0) continue;
        if (vcn < run.Length) return run.Lcn < 0 ? -1 : run.Lcn + vcn;
        vcn -= run.Length;
    }
    return -2;
}

}  // namespace

SlackTarget FindSlack(NtfsVolume& volume, const MftModel& model, const NtfsClaims& claims, std::int32_t record) {
    SlackTarget t;
    const NtfsGeometry& g = volume.geometry();
    const std::int64_t bpc = g.BytesPerCluster, bps = g.BytesPerSector;
    const std::int64_t size = model.MftRecList()[std::size_t(record)].Size;
    // The record and its runs must be read again from the volume and be the listed ones.
    volume.raw().InvalidateReadCache();
    DataOnDisk d;
    const std::string reload = " Reload drive to refresh the file tree.";
    if (std::string why = ReadDataOnDisk(volume, model, record, d); !why.empty()) {
        t.problem = why + reload;
        return t;
    }
    if (!d.found || d.resident || d.size != size || d.runs != model.DataRunsOf(record)) {
        t.problem = "Its data changed since the drive was loaded." + reload;
        return t;
    }
    if (!d.stored) {
        t.problem = "Its data is compressed or encrypted: its slack cannot be written raw.";
        return t;
    }
    if (bpc <= 0 || bps <= 0 || size % bpc == 0) return t;
    const std::int64_t lcn = ClusterAt(d.runs, size / bpc);
    if (lcn == -1) return t;  // the end of the data lies in a sparse run: no cluster holds it
    if (lcn < 0 || lcn >= g.TotalClusters) {
        t.problem = "Its runs are shorter than its size.";
        return t;
    }
    // The cluster must be this file's alone, by every source: a cluster another live file claims
    // as well holds that file's bytes.
    if (const auto conflict = CheckOwnClusters(volume, claims, record, lcn, 1)) {
        t.problem = "Its last cluster is not its own: " + ConflictText(model, *conflict) + ".";
        return t;
    }
    t.cluster = lcn;
    t.dataBytes = std::uint32_t(size % bpc);
    const std::uint64_t keep = std::uint64_t(t.dataBytes) / std::uint64_t(bps) * std::uint64_t(bps);
    t.offset = std::uint64_t(lcn) * std::uint64_t(bpc) + keep;
    t.length = std::uint64_t(bpc) - keep;
    return t;
}

namespace {

FileWipeResult WipeSlackRawNtfs(NtfsWriteContext& ctx, const SlackTarget& t, WipeMethodChoice how) {
    NtfsVolume& volume = ctx.base.volume;
    const NtfsGeometry& g = volume.geometry();
    if (t.cluster < 0) return FileWipeResult::ok();
    const char letter = g.DriveLetter;
    const std::int64_t bps = g.BytesPerSector;
    auto transfer = [&volume, letter, bps](bool write, std::uint64_t at, std::uint8_t* data, std::size_t bytes) {
        if (bps <= 0 || at % std::uint64_t(bps) || bytes % std::uint64_t(bps)) return false;
        const auto first = std::int64_t(at / std::uint64_t(bps));
        const auto count = std::uint32_t(bytes / std::uint64_t(bps));
        return write ? volume.raw().WriteSectors(letter, first, count, data) : volume.raw().ReadSectors(letter, first, count, data);
    };
    wipe::RawSlackPlace place;
    place.read = [&](std::uint64_t at, std::uint8_t* data, std::size_t bytes) { return transfer(false, at, data, bytes); };
    place.write = [&](std::uint64_t at, std::uint8_t* data, std::size_t bytes) { return transfer(true, at, data, bytes); };
    place.flush = [&volume, letter] { return volume.raw().FlushVolume(letter); };
    place.dropCache = [&volume, letter] {
        volume.raw().InvalidateReadCache();
        if (platform::VolumeSource* src = volume.raw().source(letter)) src->dropCache();
    };
    place.clusterOffset = std::uint64_t(t.cluster) * std::uint64_t(g.BytesPerCluster);
    place.cluster = t.cluster;
    place.clusterBytes = std::uint32_t(g.BytesPerCluster);
    place.sectorBytes = std::uint32_t(bps);
    place.dataBytes = t.dataBytes;
    return wipe::WipeSlackRaw(place, ctx.stream, how);
}

}  // namespace

bool ResidentData(const MftModel& model, std::int32_t record) {
    for (std::uint32_t ref : model.Attrs(record))
        if (model.IsUnnamedData(model.DataAttrList()[ref])) return model.DataAttrList()[ref].ValueOffset > 0;
    return false;
}

bool NtfsMountHoldsVolume(const std::string& mountPoint, const NtfsVolume& volume, const MftModel& model) {
    const NtfsGeometry& g = volume.geometry();
    // ntfs-3g reports the clusters as the size and gives a file its record number as inode number.
    return wipe::MountHoldsVolume(
        mountPoint, std::uint64_t(g.TotalClusters) * std::uint64_t(g.BytesPerCluster),
        [&model] {
            std::vector<wipe::RootEntry> root;
            for (const tfileinfo& e : model.FileInfoList()) {
                const tmftrec& r = model.RecordOf(e);
                if (e.Parent != 5 || e.Record < 16 || !e.hasPath || r.Deleted || e.Namespace == kDosNamespace) continue;
                root.push_back({std::string(model.Name(e)), r.Directory, std::uint64_t(std::max<std::int64_t>(0, r.Size)),
                                std::uint64_t(e.Record)});
            }
            return root;
        },
        wipe::MountCheck::SizeAndEntries);
}

std::string FilesNotMountedText(char letter) {
    return "Drive " + DriveText(letter) + " is not mounted, so its files cannot be wiped through the file system.";
}

std::string MountHowText(char letter, bool window) {
    const std::string d = DriveText(letter);
    const std::string mount = "Mount it with ntfs-3g first (as root: ntfs-3g IMAGE-OR-DEVICE FOLDER)";
    if (!window) return mount + ", then name that folder with --mount " + std::string(1, letter) + "=FOLDER.";
    return mount + ".\r\rChoose the folder where drive " + d + " is mounted now?";
}

std::string NtfsMountedPurgeText(char letter) { return wipe::MountedPurgeText(DriveText(letter), "File records", "records"); }

WriteOutcome NtfsWipeFiles(NtfsWriteContext& ctx, const std::vector<std::int32_t>& entries) {
    WriteOutcome out;
    ui::UiPort& port = ctx.base.port;
    MftModel& model = ctx.base.model;
    const char letter = ctx.base.volume.DriveLetter();
    std::vector<std::int32_t> chosen;
    if (!CheckSelection(ctx, entries, kDataRules, &chosen, out)) return out;
    // Files are overwritten and deleted by the file system that holds them.
    if (ctx.mountPoint.empty()) {
        std::optional<std::string> folder;
        if (!ctx.chooseMountPoint) {
            port.error(FilesNotMountedText(letter) + "\r\r" + MountHowText(letter, false));
        } else if (port.message("Confirm", FilesNotMountedText(letter) + "\r\r" + MountHowText(letter, true),
                                ui::MessageIcon::Question, ui::MessageButtons::YesNo) == ui::MessageResult::Yes) {
            folder = ctx.chooseMountPoint();
        }
        if (!folder) {
            out.failed = true;
            return out;
        }
        // The folder is proved to hold this volume below, as a mount found by itself would be.
        ctx.mountPoint = *folder;
    }
    if (!CheckMount(ctx, out)) return out;
    const auto& infos = model.FileInfoList();
    wipe::FileWipeData data;
    data.ntfs = true;
    data.panel = chosen.size() == 1 ? "Wipe " + std::string(model.Name(infos[std::size_t(chosen[0])])) + "?"
                                    : "Wipe the " + std::to_string(chosen.size()) + " selected files?";
    if (!port.runDialog(wipe::kFileWipeDialog, data)) return out;
    const WipeMethodChoice how{data.method, data.verify};
    // The whole selection is checked before the first write.
    if (!data.wipeReadOnly)
        for (std::int32_t i : chosen)
            if (model.RecordOf(infos[std::size_t(i)]).DosAttributes & kReadOnly) {
                const std::string full = FullName(model, infos[std::size_t(i)]);
                port.error("No permission to wipe readonly file: " + full);
                ctx.report.refused("not wiped: " + full + ": read-only");
                out.failed = true;
                return out;
            }
    // A purge writes raw, which the lock refuses while the drive is mounted: say so first.
    if (data.purge && !port.wipeWithoutPurge(NtfsMountedPurgeText(letter))) return out;

    std::string error;
    int wiped = 0;
    bool cancelled = false;
    out.ran = true;
    {
        ops::ProgressScope progress(port, {"File Wipe", ""});
        port.setProgressPosition(0);
        for (std::int32_t i : chosen) {
            const tfileinfo& e = infos[std::size_t(i)];
            const std::string full = FullName(model, e);
            progress.text(full);
            if (!progress.keepGoing()) {
                cancelled = true;
                break;
            }
            // Another name of a file wiped in this run: the file is gone already.
            if (model.RecordOf(e).Deleted) {
                ctx.report.skipped("skipped: " + full + ": wiped under another of its names");
                continue;
            }
            FileWipeResult result;
            wipe::MountedFile place;
            std::vector<std::unique_ptr<StreamPlace>> streams;
            // Every check before the first change: the file and each of its named streams found
            // as listed. Then its attributes, its named streams and last its data, which deletes it.
            if (!OpenUnderMount(ctx, e, place)) {
                result = FileWipeResult::fail(wipe::FolderNotOpenedText(ctx.mountPoint));
            } else if (std::string why = CheckListedFile(place, Listed(ctx, e)); !why.empty()) {
                result = FileWipeResult::fail(why);
            } else if (std::string missing = FindStreams(ctx, e, place, streams); !missing.empty()) {
                result = FileWipeResult::fail(missing);
            } else if (model.RecordOf(e).DosAttributes & kReadOnly) {
                if (std::string cleared = ClearAttributes(place); !cleared.empty()) result = FileWipeResult::fail(cleared);
                else model.SetDosAttributes(e.Record, 0);
            }
            for (const auto& p : streams) {
                if (result.status != FileWipeResult::Done) break;
                result = wipe::WipeFileContents(p->at, p->listed, ctx.stream, how, &progress);
            }
            if (result.status == FileWipeResult::Done) result = wipe::WipeFileContents(place, Listed(ctx, e), ctx.stream, how, &progress);
            if (result.status == FileWipeResult::Done)
                if (std::string why = DeleteOtherNames(ctx, e); !why.empty()) result = FileWipeResult::fail(why);
            if (!wipe::DataWipeGoesOn(result, full, ctx.report, error, cancelled)) break;
            model.MarkWiped(e.Record);
            ++wiped;
            ctx.report.done("wiped: " + full);
            port.setProgressPosition(int(std::int64_t(wiped) * 100 / std::int64_t(chosen.size())));
        }
        progress.close();
    }
    ctx.base.volume.raw().InvalidateReadCache();
    if (wiped > 0 && ctx.recordsChanged) ctx.recordsChanged();
    std::vector<std::string> lines;
    if (cancelled || !error.empty()) lines = {"Wipe function aborted", ""};
    lines.push_back("Files wiped: " + std::to_string(wiped));
    out.items = wiped;
    ops::FinishWriteCommand(port, ctx.report, out, error, lines, cancelled);
    return out;
}

WriteOutcome NtfsWipeSlack(NtfsWriteContext& ctx, const std::vector<std::int32_t>& entries) {
    WriteOutcome out;
    ui::UiPort& port = ctx.base.port;
    MftModel& model = ctx.base.model;
    NtfsVolume& volume = ctx.base.volume;
    std::vector<std::int32_t> chosen;
    if (!CheckSelection(ctx, entries, kSlackRules, &chosen, out)) return out;
    const auto& infos = model.FileInfoList();
    wipe::WipeMethodData method;
    method.caption = "Wipe File Slack?";
    method.panel = chosen.size() == 1 ? std::string(model.Name(infos[std::size_t(chosen[0])]))
                                      : "Files selected: " + std::to_string(chosen.size());
    if (!port.runDialog(wipe::kWipeMethodDialog, method)) return out;
    const WipeMethodChoice how{method.method, method.verify};
    const bool mounted = !ctx.mountPoint.empty();
    if (mounted && !CheckMount(ctx, out)) return out;

    std::string error;
    int done = 0, skipped = 0, refused = 0;
    bool cancelled = false;
    {
        ops::ProgressScope progress(port, {"File Slack Wipe", ""});
        port.setProgressPosition(0);
        // Without a mount point the slack is written raw: only inside the drive's write lock.
        std::unique_ptr<NtfsWriteLock> lock;
        std::unique_ptr<NtfsClaims> claims;
        std::map<std::int32_t, SlackTarget> targets;
        if (!mounted) {
            lock = std::make_unique<NtfsWriteLock>(volume, port);
            if (!lock->held()) {
                out.lockRefused = true;
                return out;
            }
            // Every file's slack is found and checked before the first write; the plan holds the
            // slack of the files that passed, and nothing else can be written.
            claims = std::make_unique<NtfsClaims>(model);
            auto plan = std::make_shared<platform::WritePlan>();
            for (std::int32_t i : chosen) {
                const tfileinfo& e = infos[std::size_t(i)];
                if (ResidentData(model, e.Record) || (model.RecordOf(e).DosAttributes & kReadOnly)) continue;
                SlackTarget t = FindSlack(volume, model, *claims, e.Record);
                if (t.problem.empty() && t.cluster >= 0) plan->add(t.offset, t.length, "slack of " + FullName(model, e));
                targets.emplace(i, std::move(t));
            }
            if (!lock->confine(plan)) error = "Error writing to drive " + DriveText(volume.DriveLetter());
        }
        out.ran = true;
        for (std::size_t k = 0; k < chosen.size() && error.empty(); ++k) {
            const std::int32_t i = chosen[k];
            const tfileinfo& e = infos[std::size_t(i)];
            const std::string full = FullName(model, e);
            progress.text(full);
            if (!progress.keepGoing()) {
                cancelled = true;
                break;
            }
            if (ResidentData(model, e.Record)) {
                ++skipped;
                ctx.report.skipped("skipped: " + full + ": its data is resident in its file record");
            } else {
                FileWipeResult result;
                if (model.RecordOf(e).DosAttributes & kReadOnly) {
                    // Opened for writing, a read-only file is refused: its slack is not wiped.
                    result = FileWipeResult::fail("It is read-only.");
                } else if (mounted) {
                    wipe::MountedFile place;
                    result = OpenUnderMount(ctx, e, place) ? wipe::WipeFileSlackArea(place, Listed(ctx, e), ctx.stream, how)
                                                           : FileWipeResult::fail(wipe::FolderNotOpenedText(ctx.mountPoint));
                } else {
                    // Checked again right before it is written: the volume may have changed.
                    const SlackTarget& planned = targets[i];
                    SlackTarget t = planned;
                    if (t.problem.empty()) t = FindSlack(volume, model, *claims, e.Record);
                    if (t.problem.empty() && (t.cluster != planned.cluster || t.offset != planned.offset || t.length != planned.length))
                        t.problem = "Its data changed since the drive was loaded. Reload drive to refresh the file tree.";
                    if (!t.problem.empty()) {
                        ++refused;
                        port.error(wipe::WithReason("Error wiping slack for " + full, t.problem));
                        ctx.report.failed("slack not wiped: " + full + ": " + t.problem);
                        continue;
                    }
                    result = WipeSlackRawNtfs(ctx, t, how);
                }
                if (result.status != FileWipeResult::Done) {
                    error = wipe::WithReason("Error wiping slack for " + full, result.reason);
                    ctx.report.failed("slack not wiped: " + full + (result.reason.empty() ? "" : ": " + result.reason));
                    break;
                }
                ++done;
                ctx.report.done("slack wiped: " + full);
            }
            port.setProgressPosition(int(std::int64_t(done + skipped) * 100 / std::int64_t(chosen.size())));
        }
        if (lock && !lock->release() && error.empty()) error = "Error writing to drive " + DriveText(volume.DriveLetter());
        progress.close();
    }
    volume.raw().InvalidateReadCache();
    if (ctx.recordsChanged) ctx.recordsChanged();
    std::vector<std::string> lines;
    if (cancelled || !error.empty()) lines = {"Slack Wipe function aborted", ""};
    lines.push_back("Files with slack wiped: " + std::to_string(done));
    if (skipped > 0) lines.push_back("Resident files skipped: " + std::to_string(skipped));
    if (refused > 0) lines.push_back("Files refused: " + std::to_string(refused));
    out.items = done;
    ops::FinishWriteCommand(port, ctx.report, out, error, lines, cancelled);
    out.failed = out.failed || refused > 0;
    return out;
}

}  // namespace tw::ntfs
