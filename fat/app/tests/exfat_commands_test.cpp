// The window's commands on exFAT volumes made by mkfs.exfat and exfat-fuse: the load warns when
// the backup boot region had to be used, and the chain panel shows a contiguous file's range,
// live or deleted.
#include "fat/app/commands/load_drive.h"
#include "fat/app/commands/panel_chain.h"
#include "fat/app/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tw::fat {
namespace {

using namespace test;

std::string image(const std::string& name) { return std::string(TW_FAT_FIXTURES) + "/" + name + ".img"; }

TEST(ExFatLoad, ADamagedMainBootRegionLoadsFromItsBackupWithAWarning) {
    std::ifstream in(image("exfat-512"), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 1024u);
    bytes[300] = static_cast<char>(bytes[300] ^ 0x5A);  // boot code: only the checksum notices
    const std::string copy = std::string(TW_FAT_FIXTURES) + "/../fat-scratch-exfat-boot.img";
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    LoadedImage img(copy);
    ui::ScriptedUiPort port;
    ASSERT_EQ(LoadDriveCommand(*img.volume, port, {}, "C:").outcome, LoadOutcome::Loaded);
    const auto texts = port.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "The main boot region of drive C: is damaged (its checksum does not match); its backup was used."),
              texts.end());
    EXPECT_NE(FindRecord(img.volume->Files(), "C:\\hello.txt"), nullptr);
}

TEST(ExFatPanels, TheChainPanelShowsAContiguousFilesRange) {
    LoadedImage img(image("exfat-512"));
    ui::ScriptedUiPort port;
    ASSERT_EQ(LoadDriveCommand(*img.volume, port, {}, "C:").outcome, LoadOutcome::Loaded);
    const FatVolume& v = *img.volume;
    for (const char* name : {"C:\\contiguous.bin", "C:\\gone_contiguous.bin"}) {
        const TFileInfo* r = FindRecord(v.Files(), name);
        ASSERT_NE(r, nullptr) << name;
        ASSERT_TRUE(r->Contiguous) << name;
        const PanelChain chain = BuildPanelChain(PanelLookup(v), v.Geometry().ClusterLimit, v.Geometry().BytesPerCluster,
                                                 r->FirstCluster, r->Deleted, r->Size);
        const std::uint64_t clusters = (r->Size + v.Geometry().BytesPerCluster - 1) / v.Geometry().BytesPerCluster;
        ASSERT_EQ(chain.clusters.size(), clusters) << name;
        for (std::size_t k = 0; k < chain.clusters.size(); ++k)
            EXPECT_EQ(chain.clusters[k], r->FirstCluster + static_cast<std::int64_t>(k)) << name;
        EXPECT_EQ(chain.guessed, r->Deleted) << name;
    }
}

}  // namespace
}  // namespace tw::fat
