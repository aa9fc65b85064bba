/*
 * Tests of the settings store, each on a file in an empty folder of its own that the fixture makes
 * before the test and removes after it. A test builds a SettingsStore on that file, by writes
 * through the store or by raw text from writeFile, and most then save and open a second store on
 * the same file to check what reads back. They cover defaults, names that ignore case, number
 * parsing, the column-width codec, the viewer sections of both modules, the default path and drive
 * letters.
 */
#include "shared/settings_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tw::shared;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds the process id and the test's name, so no two processes and no two
        // tests share a file; remove_all first clears whatever an earlier run that did not finish
        // left there.
        dir_ = fs::temp_directory_path() / ("tw-settings-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = (dir_ / "settings.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes raw text, so a test can hand the store a file it did not write itself, with blanks,
    // non-numbers or odd names in it.
    void writeFile(const std::string& text) { std::ofstream(file_) << text; }
    fs::path dir_;
    std::string file_;
};

TEST_F(SettingsTest, FreshUserGetsEveryDefault) {
    SettingsStore st(file_);
    FatSettings f = ReadFatSettings(st);
    EXPECT_EQ(f.MainWidth, 0);
    EXPECT_FALSE(f.MainMaximized);
    EXPECT_EQ(f.ClusterPanelHeight, 180);
    EXPECT_EQ(std::string(kFatColorTable[f.ErasedColor].name), "Red");
    EXPECT_EQ(std::string(kFatColorTable[f.SlackColor].name), "Silver");
    EXPECT_EQ(f.FontSize, 8);
    EXPECT_EQ(f.FATSelect, 0);
    EXPECT_TRUE(f.TreeColumns.empty());
    EXPECT_TRUE(f.Viewers.empty());
    EXPECT_TRUE(f.NtFamilyStartCluster);
    NtfsSettings n = ReadNtfsSettings(st, 12);
    EXPECT_EQ(n.NTFSDeletedColor, 255);
    EXPECT_EQ(n.NTFSSlackColor, 0xC0C0C0);
    EXPECT_TRUE(n.NTFSUndeleteTip && n.NTFSAttrWipeTip && n.NTFSClusterWipeTip && n.NTFSFreeWipeTip);
    EXPECT_EQ(n.NTFSTVBufferSize, 64);
    EXPECT_FALSE(fs::exists(file_)) << "reading must not create the file";
}

TEST_F(SettingsTest, ValuesSurviveARoundTripAndNamesIgnoreCase) {
    {
        SettingsStore st(file_);
        st.WriteInteger(kMainSection, "MainWidth", 812);
        st.WriteBool(kMainSection, "MainMaximized", true);
        st.WriteString(kMainSection, "UnDeleteDir", "/tmp/with = sign\\and\nnewline");
        ASSERT_TRUE(st.save());
    }
    SettingsStore st(file_);
    // The section is spelled in lower case here, yet it finds what was written under kMainSection,
    // so section names ignore case as well as value names.
    EXPECT_EQ(st.ReadInteger("tarnwick 5", "mainwidth", 0), 812);
    EXPECT_TRUE(st.ReadBool(kMainSection, "MAINMAXIMIZED", false));
    EXPECT_EQ(st.ReadString(kMainSection, "undeletedir"), "/tmp/with = sign\\and\nnewline");
}

TEST_F(SettingsTest, NonNumbersGiveTheDefault) {
    writeFile("[Tarnwick 5]\nFontSize=big\nMainWidth= 640 \nFATSelect=\nClusterPanelHeight=2x\nDisableUneraseTip=7\n");
    SettingsStore st(file_);
    // Worked cases: " 640 " reads as 640 despite its blanks, while "big", an empty value, "2x" and
    // a missing name each give the default passed in.
    struct Case { const char* name; int def; int want; } cases[] = {
        {"FontSize", 8, 8}, {"MainWidth", 0, 640}, {"FATSelect", 0, 0}, {"ClusterPanelHeight", 180, 180},
        {"Missing", 42, 42},
    };
    for (const auto& c : cases) EXPECT_EQ(st.ReadInteger(kMainSection, c.name, c.def), c.want) << c.name;
    EXPECT_TRUE(st.ReadBool(kMainSection, "DisableUneraseTip", false)) << "any number other than 0 is true";
}

TEST_F(SettingsTest, ColumnWidthCodec) {
    // Each width is four hex digits. "00AF" gives 175, and the two absent widths are 5. In
    // "00AF00zz0010" only the "zz" slot falls back to 5, while 0x0010 after it still reads as 16.
    // Lower-case hex is accepted.
    struct Case { std::string text; std::vector<int> want; } cases[] = {
        {"", {}},
        {"00AF", {175, 5, 5}},
        {"00AF00zz0010", {175, 5, 16}},
        {"00af0023", {175, 35, 5}},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeColumnWidths(c.text, 3), c.want) << c.text;
    EXPECT_EQ(EncodeColumnWidths({175, 2, 0x1234}), "00AF00051234");
    // Twelve widths at four digits each give 48 characters.
    EXPECT_EQ(EncodeColumnWidths(std::vector<int>(12, 40)).size(), 48u);
}

TEST_F(SettingsTest, FatViewerSectionIsRewrittenWhole) {
    SettingsStore st(file_);
    FatSettings f;
    f.Viewers = {"a", "b", "c"};
    WriteFatSettings(st, f, "/usr/bin/tarnwick-fat");
    // Writing again with an empty list must leave only ViewerCount=0, which shows that the three
    // earlier Viewer entries were erased.
    f.Viewers.clear();
    WriteFatSettings(st, f, "/usr/bin/tarnwick-fat");
    ASSERT_TRUE(st.save());
    SettingsStore again(file_);
    auto values = again.ReadSection(kFatViewersSection);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].first, "ViewerCount");
    EXPECT_EQ(values[0].second, "0");
    EXPECT_EQ(again.ReadString(kMainSection, "ProgramPath"), "/usr/bin/tarnwick-fat");
}

// The NTFS module writes its viewer values over the section without erasing it first: a shorter
// list leaves the old entries past its count, which reading ignores.
TEST_F(SettingsTest, NtfsViewerSectionIsWrittenOverNotErased) {
    SettingsStore st(file_);
    NtfsSettings n;
    n.Viewers = {"a=/bin/a", "b=/bin/b", "c=/bin/c"};
    WriteNtfsSettings(st, n, "/usr/bin/tarnwick-ntfs");
    n.Viewers = {"d=/bin/d"};
    WriteNtfsSettings(st, n, "/usr/bin/tarnwick-ntfs");
    ASSERT_TRUE(st.save());
    SettingsStore again(file_);
    // Four entries are ViewerCount plus three viewer entries, the last still holding the stale
    // "c=/bin/c". Reading stops at the count of 1.
    EXPECT_EQ(again.ReadSection(kNtfsViewersSection).size(), 4u);
    EXPECT_EQ(again.ReadString(kNtfsViewersSection, "ViewerCount"), "1");
    EXPECT_EQ(again.ReadString(kNtfsViewersSection, "Viewer2"), "c=/bin/c");
    EXPECT_EQ(ReadNtfsSettings(again, 12).Viewers, std::vector<std::string>{"d=/bin/d"});
}

TEST_F(SettingsTest, NtfsUndeleteFolderIsOneValueUnderBothSpellings) {
    SettingsStore st(file_);
    st.WriteString(kMainSection, "NTFSUnDeleteDir", "/old");
    NtfsSettings n = ReadNtfsSettings(st, 12);
    n.NTFSUnDeleteDir = "/new";
    WriteNtfsSettings(st, n, "/usr/bin/tarnwick-ntfs");
    // The value was first written as NTFSUnDeleteDir; after the write exactly one entry remains
    // under either spelling, and it holds "/new".
    EXPECT_EQ(ReadNtfsSettings(st, 12).NTFSUnDeleteDir, "/new");
    int count = 0;
    for (const auto& [name, text] : st.ReadSection(kMainSection))
        if (name == "NTFSUnDeleteDir" || name == "NTFSUndeleteDir") ++count;
    EXPECT_EQ(count, 1);
}

TEST_F(SettingsTest, FatAndNtfsValuesDoNotDisturbEachOther) {
    SettingsStore st(file_);
    FatSettings f;
    f.FontSize = 11;
    f.TreeColumns = std::vector<int>(12, 60);
    WriteFatSettings(st, f, "fat");
    NtfsSettings n;
    n.NTFSFontSize = 6;
    WriteNtfsSettings(st, n, "ntfs");
    // The two modules write into one store, and each one's values must come back unchanged after
    // the other has written.
    EXPECT_EQ(ReadFatSettings(st).FontSize, 11);
    EXPECT_EQ(ReadFatSettings(st).TreeColumns, std::vector<int>(12, 60));
    EXPECT_EQ(ReadNtfsSettings(st, 12).NTFSFontSize, 6);
}

TEST_F(SettingsTest, DefaultLocationFollowsTheEnvironment) {
    ::setenv("TARNWICK_CONFIG_DIR", dir_.c_str(), 1);
    // Each variable is set alone and unset afterwards, so later tests in this process find the
    // environment as it was.
    EXPECT_EQ(SettingsStore::defaultPath(), (dir_ / "settings.ini").string());
    ::unsetenv("TARNWICK_CONFIG_DIR");
    ::setenv("XDG_CONFIG_HOME", "/x/y", 1);
    EXPECT_EQ(SettingsStore::defaultPath(), "/x/y/Vendrake/settings.ini");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsTest, DriveLettersFromSettings) {
    // "g:" is taken as G, with the colon dropped and the letter upper-cased. "bad" is not a single
    // letter and "H=" has an empty path, so both are dropped, and the file's order is kept.
    writeFile("[Tarnwick 5\\Drives]\nF=/dev/sdb1\ng:=/img/a.img\nbad=/x\nH=\n");
    SettingsStore st(file_);
    auto d = ReadLetterPaths(st, kDrivesSection);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], (std::pair<char, std::string>{'F', "/dev/sdb1"}));
    EXPECT_EQ(d[1], (std::pair<char, std::string>{'G', "/img/a.img"}));
}

}  // namespace
