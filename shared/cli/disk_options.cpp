/*
 * Runs the whole-disk parts of the command line and reports source failures, printing only through
 * the caller's Print callbacks. RunVerifyImage gives the platform's Expert Witness check a
 * progress callback, then turns the result into digest lines and an exit code. ChoosePartition
 * examines the source's partition table and keeps the partitions whose detected file system is the
 * module's. It then either picks one or prints a table of candidates, built by PrintPartitions
 * from Row.
 */
#include "shared/cli/disk_options.h"

#include "platform/drive_table.h"
#include "platform/ewf_source.h"
#include "platform/volume_source.h"

#include <cstdio>
#include <vector>

namespace tw::cli {
namespace {

const char* ModuleName(platform::FsHint module) { return module == platform::FsHint::Ntfs ? "NTFS" : "FAT"; }

// Pads each column to a fixed width so the header and the rows line up; snprintf cuts any line
// longer than 255 characters.
std::string Row(const std::string& number, const std::string& offset, const std::string& size, const std::string& type) {
    char line[256];
    std::snprintf(line, sizeof line, "  %9s  %15s  %15s  %s", number.c_str(), offset.c_str(), size.c_str(), type.c_str());
    return line;
}

// `which` holds indexes into the table's partitions, not partition numbers; the header row is
// printed first.
void PrintPartitions(const platform::SourceContents& c, const std::vector<std::size_t>& which, const Print& err) {
    err(Row("Partition", "Offset (bytes)", "Size (bytes)", "Type") + "\n");
    for (std::size_t i : which) {
        const platform::PartitionEntry& p = c.table.partitions[i];
        err(Row(std::to_string(p.number), std::to_string(p.offset), std::to_string(p.length), p.type) + "\n");
    }
}

}  // namespace

int RunVerifyImage(const std::string& path, const Print& out, const Print& err, bool errIsTerminal) {
    int lastTenth = -1;
    const platform::ImageVerification v =
        platform::VerifyExpertWitnessImage(path, [&](std::uint64_t done, std::uint64_t total) {
            // A zero total counts as finished (100%); otherwise the integer division rounds down,
            // e.g. 37 of 200 gives 37*100/200 = 18%.
            const int percent = total ? static_cast<int>(done * 100 / total) : 100;
            // On a terminal the carriage return rewrites the same line at every call, and only the
            // call with done equal to total ends it.
            if (errIsTerminal) {
                err("\rVerifying " + path + ": " + std::to_string(percent) + "%" + (done == total ? "\n" : ""));
            } else if (percent / 10 != lastTenth) {
                lastTenth = percent / 10;
                err("Verifying " + path + ": " + std::to_string(percent) + "%\n");
            }
            return true;
        });
    // An image that cannot be opened or read prints only the error and exits 2, before any digest
    // line.
    if (!v.error.empty()) {
        err(v.error + "\n");
        return 2;
    }
    auto stored = [](const std::string& s) { return s.empty() ? std::string("(none stored)") : s; };
    out("Image: " + path + "\n");
    out("Media size: " + std::to_string(v.mediaSize) + " bytes\n");
    out("MD5 stored:     " + stored(v.storedMd5) + "\n");
    out("MD5 computed:   " + v.computedMd5 + "\n");
    if (!v.storedSha1.empty()) {
        out("SHA-1 stored:   " + v.storedSha1 + "\n");
        out("SHA-1 computed: " + v.computedSha1 + "\n");
    }
    if (v.damagedBytes)
        out(std::to_string(v.damagedBytes) + " bytes of the media fail their chunk checksums (the first: " +
            v.firstDamage + ").\n");
    if (v.matches()) {
        out("The image matches its stored digests.\n");
        return 0;
    }
    // Anything short of matches() exits 3, whether the stored digests differ or none is stored.
    out(v.hasStoredDigest() ? "The image does NOT match its stored digests.\n"
                            : "The image stores no digest to check against.\n");
    return 3;
}

// Sets chosen to 0 first so every return leaves it defined; -1 means the command goes on, any
// other value is the exit code.
int ChoosePartition(const std::string& volume, platform::FsHint module, unsigned requested, unsigned* chosen,
                    const Print& err) {
    *chosen = 0;
    const platform::SourceContents c = platform::ExamineSource(volume);
    if (!c.error.empty()) return -1;  // the command's own load reports the unreadable drive
    // Damaged table entries are printed even when a partition is then chosen.
    for (const auto& p : c.table.problems) err(p + "\n");
    // A volume that is no whole disk goes on with chosen 0, unless --partition was given, which is
    // a usage error (1).
    if (!c.isDisk()) {
        if (!requested) return -1;
        err(volume + " holds no partition table: --partition applies to whole disks only.\n");
        return 1;
    }
    // `all` keeps every entry for the listings; `suitable` keeps only those whose detected file
    // system is the module's.
    std::vector<std::size_t> all, suitable;
    for (std::size_t i = 0; i < c.table.partitions.size(); ++i) {
        all.push_back(i);
        if (c.partitionFs[i] == module) suitable.push_back(i);
    }
    // A requested number is matched against the partitions' own numbers, not their positions, and
    // its file system is not checked here.
    if (requested) {
        for (const auto& p : c.table.partitions) {
            if (p.number != requested) continue;
            // A partition of the other file system loads and says so, as a drive of it would.
            *chosen = requested;
            return -1;
        }
        err(volume + " has no partition " + std::to_string(requested) + ". Its partitions:\n");
        PrintPartitions(c, all, err);
        return 1;
    }
    // With no request, exactly one suitable partition is taken: on a disk with one FAT and one
    // NTFS partition, the FAT program takes the FAT one.
    if (suitable.size() == 1) {
        *chosen = c.table.partitions[suitable.front()].number;
        return -1;
    }
    // No suitable partition exits 2 and lists all of them; the message ends in a colon only when
    // there is a list to follow.
    if (suitable.empty()) {
        err(volume + " holds no " + ModuleName(module) + " volume in its partitions" + (all.empty() ? "." : ":") + "\n");
        if (!all.empty()) PrintPartitions(c, all, err);
        return 2;
    }
    // Several suitable partitions list only those and exit 1.
    err(volume + " holds " + std::to_string(suitable.size()) + " " + ModuleName(module) +
        " volumes; choose one with --partition N:\n");
    PrintPartitions(c, suitable, err);
    return 1;
}

void PrintSourceProblems(const Print& err) {
    for (const auto& p : platform::TakeSourceProblems()) err(p + "\n");
}

}  // namespace tw::cli
