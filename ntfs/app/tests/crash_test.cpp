// Every raw writing command ended by SIGKILL after each of its writes in turn, as a crash or a pulled
// plug would end it: whatever it had written by then, ntfsfix finds the volume as before and every
// live file (named streams too) reads as before through The Sleuth Kit.
#include "write_test_support.h"

#include "shared/testing/kill_points.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tw::ntfs {
namespace {

using namespace apptest;

// Kills every raw writing command after each of its writes in turn on a copy of fixture `name` and
// checks the volume each kill left; returns the number of kills.
int KillEveryWritingCommandAfterEachWrite(const std::string& name) {
    for (const char* tool : {"fls", "icat", "ntfsfix"})
        if (!haveTool(tool)) {
            ADD_FAILURE() << tool << " is missing (apt-get install sleuthkit ntfs-3g)";
            return 0;
        }
    // Without a mount point the slack is written raw; --wipe-files writes only through a mount.
    const std::vector<std::vector<std::string>> commands = {
        {"--purge", "C:\\gone.bin", "C:\\gonedir", "C:\\gonedir\\inner.bin"},
        {"--wipe-slack", "C:\\A.bin", "C:\\docs\\C.bin", "C:\\frag.bin", "--method", "dod7", "--verify"},
        {"--wipe-unused", "--first", "0", "--count", "3000", "--method", "dod3", "--verify"},
        {"--wipe-deleted", "C:\\gone.bin", "--method", "dod7", "--verify"},
    };
    const std::string volume = fixture(name);
    const std::string image = scratch("crash-" + name) + "/run.img";
    std::filesystem::copy_file(volume, image);
    const NtfsfixRun before = Ntfsfix(image);
    EXPECT_EQ(before.status, 0) << before.out;
    const auto live = LiveContents(image);
    EXPECT_GE(live.size(), 7u);
    int killPoints = 0;
    for (const auto& c : commands) {
        SCOPED_TRACE(c[0]);
        killPoints += tw::testing::KillAfterEachWrite(
            [&](int n) {
                std::filesystem::copy_file(volume, image, std::filesystem::copy_options::overwrite_existing);
                std::string cmd = tw::testing::KillAfterWrite(n) + "'" + std::string(TARNWICK_NTFS_BIN) + "' " + c[0] + " '" + image + "'";
                for (std::size_t a = 1; a < c.size(); ++a) cmd += " '" + c[a] + "'";
                tw::testing::KilledRun r;
                int raw = -1;
                r.output = run(cmd + " --yes 2>&1", &raw);
                r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                return r;
            },
            [&](int, bool) {
                ExpectNtfsfixAsBefore(before, image);
                EXPECT_TRUE(LiveContents(image) == live) << "a live file changed";
            });
    }
    ::testing::Test::RecordProperty("kill_points", killPoints);
    return killPoints;
}

TEST(CrashConsistency, AKillAfterAnyRawWriteWith512ByteClustersLeavesTheVolumeAsSoundAsBefore) {
    EXPECT_GE(KillEveryWritingCommandAfterEachWrite("confine-512.img"), 30);
}

TEST(CrashConsistency, AKillAfterAnyRawWriteWith4KiBClustersLeavesTheVolumeAsSoundAsBefore) {
    EXPECT_GE(KillEveryWritingCommandAfterEachWrite("confine-4k.img"), 30);
}

TEST(CrashConsistency, AKillAfterAnyRawWriteWith64KiBClustersLeavesTheVolumeAsSoundAsBefore) {
    EXPECT_GE(KillEveryWritingCommandAfterEachWrite("confine-64k.img"), 30);
}

}  // namespace
}  // namespace tw::ntfs
