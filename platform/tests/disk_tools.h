// Whole-disk images for tests, made with the real tools: sfdisk writes the table, mkfs.fat and
// mkntfs make each volume in a file of its own, dd copies it to its offset. The Sleuth Kit's
// mmls and fls read them back as an independent oracle.
#pragma once

#include "platform/tests/system_tools.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tw::platform::test {

// Makes a sparse image of `mib` MiB and writes `script` (sfdisk's input) as its table.
inline void MakeDisk(const std::string& path, int mib, const std::string& script) {
    ASSERT_NO_FATAL_FAILURE(RequireTool("sfdisk"));
    ASSERT_EQ(RunCommand("truncate -s " + std::to_string(mib) + "M " + path).status, 0);
    const RunResult r = RunCommand("printf '" + script + "' | sfdisk -q --no-reread --no-tell-kernel " + path);
    ASSERT_EQ(r.status, 0) << r.out;
}

// Copies the volume file into the disk at byte `offset` without touching the rest.
inline void PutVolume(const std::string& disk, const std::string& volume, std::uint64_t offset) {
    const RunResult r = RunCommand("dd if=" + volume + " of=" + disk + " bs=512 seek=" + std::to_string(offset / 512) +
                                   " conv=notrunc,sparse status=none");
    ASSERT_EQ(r.status, 0) << r.out;
}

// Makes a FAT volume ("12", "16", "32") or an NTFS volume ("ntfs") of `kib` KiB in `path`.
inline void MakeVolume(const std::string& path, const std::string& kind, int kib) {
    const bool ntfs = kind == "ntfs";
    ASSERT_NO_FATAL_FAILURE(RequireTool(ntfs ? "mkntfs" : "mkfs.fat"));
    RunCommand("rm -f " + path);
    const RunResult r = ntfs ? RunCommand("truncate -s " + std::to_string(kib) + "K " + path + " && mkntfs -F -q " + path)
                             : RunCommand("mkfs.fat -F " + kind + " -C " + path + " " + std::to_string(kib));
    ASSERT_EQ(r.status, 0) << r.out;
}

inline void PatchBytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << "cannot patch " << path;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path, std::uint64_t offset, std::size_t len) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> b(len);
    f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(len));
    b.resize(static_cast<std::size_t>(f.gcount()));
    return b;
}

// The partitions mmls lists, as (first sector, sector count), in its order: the lines whose slot
// is a table slot ("000:001" for DOS, "002" for GPT), without the extended containers.
inline std::vector<std::pair<std::uint64_t, std::uint64_t>> MmlsPartitions(const std::string& disk) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    const RunResult r = RunCommand("mmls " + disk);
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string index, slot;
        std::uint64_t start = 0, end = 0, length = 0;
        if (!(ls >> index >> slot >> start >> end >> length)) continue;
        if (slot == "Meta" || slot == "-------" || line.find("Extended") != std::string::npos) continue;
        out.emplace_back(start, length);
    }
    return out;
}

// `fls -r -p` of the volume at sector `offset` of `image` (0: the image is the volume).
inline RunResult Fls(const std::string& image, std::uint64_t offsetSectors = 0) {
    return RunCommand("fls -r -p" + (offsetSectors ? " -o " + std::to_string(offsetSectors) : std::string()) + " " +
                      image);
}

}  // namespace tw::platform::test
