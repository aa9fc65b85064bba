/*
 * Implements the Cluster menu's view commands. ReadSelectedCluster checks the drive and the
 * cluster number, then reads one cluster. ClusterViewDirectory turns that cluster into slot lines
 * for the directory format window. ClusterViewText keeps the bytes up to the first zero for the
 * text viewer. SaveDirectoryFormat writes the heading and the lines to a text file the user picks.
 */
#include "fat/app/commands/cluster_views.h"

#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/undelete.h"
#include "fat/engine/dir_slots.h"
#include "shared/output/recovered_file.h"

#include <cstdio>

namespace tw::fat {
namespace {

// Blanks up to `width` characters (UTF-8 characters, not bytes, so that names from code page 437
// keep the columns).
void PadTo(std::string& s, std::size_t width) {
    std::size_t chars = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars < width) s.append(width - chars, ' ');
}

std::string RightAligned(std::uint64_t v, int width) {
    char buf[32];
    // Numbers wider than the width are not cut, so such a line just gets longer.
    std::snprintf(buf, sizeof buf, "%*llu", width, static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

std::vector<std::string> DirectoryFormatLines(std::span<const std::uint8_t> cluster) {
    std::vector<std::string> out;
    // For example, a 512-byte cluster holds 16 slots.
    const std::size_t slots = cluster.size() / slot::kSize;
    out.reserve(slots);
    for (std::size_t i = 0; i < slots; ++i) {
        const SlotView s(cluster.data() + i * slot::kSize, slot::kSize);
        char start[64];
        // The slot's offset is printed as four hex digits and its record number counts from 1. For
        // example, slot 3 gives "0060  4".
        std::snprintf(start, sizeof start, "%04zX  %zu", i * slot::kSize, i + 1);
        std::string line = start;
        PadTo(line, 12);
        std::string a = AttrLetters(s);
        // Attribute text of exactly "vshr" marks a long-name slot, so only its name part follows
        // the number.
        if (a == "vshr") {
            line += LongNamePart(s);
        } else {
            PadTo(a, 6);
            line += ShortName(s);
            // The attribute column starts at character 26, whatever the name's length.
            PadTo(line, 26);
            line += a + "  " + CreatedText(s) + "  " + AccessedText(s) + "  " + ModifiedText(s) + " " +
                    RightAligned(SlotFirstCluster(s), 11) + " " + RightAligned(SlotSize(s), 11);
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::string DirectoryFormatFileText(const std::vector<std::string>& lines) {
    std::string out = std::string(kDirFormatHeading) + "\r\n\r\n";
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::string ClusterTextBytes(std::span<const std::uint8_t> cluster) {
    std::size_t n = 0;
    while (n < cluster.size() && cluster[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(cluster.data()), n);
}

std::optional<std::vector<std::uint8_t>> ReadSelectedCluster(FatReadContext& ctx, std::int64_t c) {
    if (RequireDrive(ctx.volume, ctx.port)) return std::nullopt;
    const FatGeometry& g = ctx.volume.Geometry();
    // Clusters 0 and 1 hold no data in FAT, so they count as no selection. The drive check comes
    // first.
    if (c < 2) {
        ctx.port.error("No cluster selected");
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(g.BytesPerCluster);
    if (!FatClusterReader(ctx.volume)(c, 1, bytes.data())) {
        ctx.port.error("Error reading cluster " + std::to_string(c));
        return std::nullopt;
    }
    return bytes;
}

bool ClusterViewDirectory(FatReadContext& ctx, std::int64_t c) {
    const auto bytes = ReadSelectedCluster(ctx, c);
    if (!bytes) return false;
    DirFormatData d;
    d.cluster = c;
    d.driveLetter = ctx.volume.Geometry().DriveLetter;
    d.mountPoint = ctx.mountPoint;
    d.lines = DirectoryFormatLines(*bytes);
    // The dialog's result is ignored, so the command reports true once the window has been shown.
    ctx.port.runDialog(kDirFormatDialog, d);
    return true;
}

bool ClusterViewText(FatReadContext& ctx, std::int64_t c) {
    const auto bytes = ReadSelectedCluster(ctx, c);
    if (!bytes) return false;
    TextViewData d;
    d.caption = "Text Format - Cluster " + std::to_string(c);
    d.text = ClusterTextBytes(*bytes);
    ctx.port.runDialog(kTextViewDialog, d);
    return true;
}

void SaveDirectoryFormat(ui::UiPort& port, const DirFormatData& data) {
    ui::FileChoice choice;
    choice.title = "Save";
    choice.filter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
    choice.defaultExt = "txt";
    choice.overwritePrompt = true;
    const auto path = port.chooseSaveFile(choice);
    if (!path) return;
    switch (output::WriteWholeFile(*path, DirectoryFormatFileText(data.lines))) {
    case output::WriteFileResult::NotCreated: port.error("Error creating " + *path); return;
    case output::WriteFileResult::NotWritten: port.information("Error writing to " + *path); return;
    case output::WriteFileResult::Written: break;
    }
    std::string message = "Directory list saved to " + *path;
    // As in the cluster copy, the reload hint appears only for a file under the loaded volume's
    // mount point.
    if (LiesOnDrive(*path, data.mountPoint)) message += "\r\rReload drive to display newly created file";
    port.information(message);
}

}  // namespace tw::fat
