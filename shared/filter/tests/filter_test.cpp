/*
 * Checks the shared filter code against a single test record. Each `RecordPassesFilter` case
 * starts from a fresh `Rec`, fills some of the thirteen field texts, and builds the filter with
 * `BuildActiveFilter`. Each case then changes one or two record members and states whether the
 * record must pass. Other tests cover the range editors' checks, the saved one-line form, the
 * token helpers of the attribute, flag and namespace fields, and a `SavedFilterList` written to a
 * temporary settings file and read back.
 */
#include "shared/filter/filter_spec.h"
#include "shared/settings_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <utility>

using namespace tw::filter;

namespace {

// One record with the members both modules' filters read.
struct Rec : FilterRecord {
    // The defaults are chosen so that cases can sit right on a bound. The modified time 03:04:06
    // on 2020-01-02 falls inside a January range but before one that starts on 01-03. The created
    // time ends in hundredths .67, so a low bound of .68 rejects it.
    std::string path = "\\", name = "FILE.TXT", modified = "2020-01-02  03:04:06",
                accessed = "2020-01-02", created = "2020-01-02  03:04:05.67", attr = "a", alias = "FILE.TXT";
    bool dir = false, deleted = false;
    // A size of 1000 is the edge the size cases test. The range 10..1000 keeps it and 10..999
    // drops it, which shows that both bounds count as inside.
    std::uint64_t size = 1000;
    // Each number sits just outside the ranges that should reject it. For example, frec 10 is
    // below 11..20, cluster 5 is below 6..9, parent 5 is below 6..10 and attrCount 3 is below
    // 4..9.
    std::int64_t frec = 10, nrec = 1, cluster = 5, record = 40, parent = 5, attrCount = 3;
    // Sets bit 0x20 only. With "onmask=0001 offmask=0004" it fails because bit 0x0001 is not set.
    // A value of 0x21 passes, and 0x05 fails on the 0x0004 bit.
    std::uint16_t dosAttrs = 0x20;
    // Namespace 1 is the one that "-1 " excludes. The cases set 2 to show a kept namespace, 255
    // for "none" and 7 for a value that no token names.
    int ns = 1;

    // Each getter returns its member unchanged, so a case's `change` affects exactly the members
    // it assigns.
    std::string Path() const override { return path; }
    std::string Name() const override { return name; }
    bool IsDirectory() const override { return dir; }
    bool Deleted() const override { return deleted; }
    std::uint64_t Size() const override { return size; }
    std::string Modified() const override { return modified; }
    std::string Accessed() const override { return accessed; }
    std::string Created() const override { return created; }
    std::int64_t FRec() const override { return frec; }
    std::int64_t NRec() const override { return nrec; }
    std::string Attr() const override { return attr; }
    std::int64_t FirstCluster() const override { return cluster; }
    std::string DosAlias() const override { return alias; }
    std::int64_t Record() const override { return record; }
    std::int64_t Parent() const override { return parent; }
    std::uint16_t DosAttributes() const override { return dosAttrs; }
    int Namespace() const override { return ns; }
    std::int64_t AttrCount() const override { return attrCount; }
};

using Fields = std::initializer_list<std::pair<int, const char*>>;

// One table row. `fields` pairs a field position with its text, and every position not listed
// stays empty. `change` edits the default record before the test, and `passes` is the expected
// outcome.
struct Case {
    const char* what;
    FilterModule module;
    Fields fields;
    // Captureless lambdas convert to this plain function pointer, which lets the whole table be a
    // constant array.
    void (*change)(Rec&);
    bool passes;
};

const auto kFat = FilterModule::Fat;
const auto kNtfs = FilterModule::Ntfs;

}  // namespace

// Covers every criterion of both modules. This includes path star modes, name masks with "?" and
// "*", ranges with inclusive and inverted bounds, token fields, and case folding of non-ASCII
// text.
TEST(RecordPassesFilter, CasesOfBothModules) {
    const Case cases[] = {
        {"empty filter passes everything (FAT)", kFat, {}, [](Rec&) {}, true},
        {"empty filter passes everything (NTFS)", kNtfs, {}, [](Rec&) {}, true},
        {"empty filter passes zero dates", kFat, {},
         [](Rec& r) { r.modified = "0000-00-00  00:00:00"; r.accessed = "0000-00-00"; r.created = "0000-00-00  00:00:00.00"; }, true},
        {"empty NTFS filter passes zero dates", kNtfs, {},
         [](Rec& r) { r.modified = r.accessed = r.created = "0000-00-00  00:00:00.00"; }, true},
        {"empty filter passes largest FAT file", kFat, {}, [](Rec& r) { r.size = 4294967295u; }, true},

        {"*windows* matches contained path in any case", kFat, {{kPath, "*windows*"}},
         [](Rec& r) { r.path = "\\WinDows\\System\\"; }, true},
        {"*windows* rejects other paths", kFat, {{kPath, "*windows*"}}, [](Rec& r) { r.path = "\\DOCS\\"; }, false},
        {"path without stars: whole path equal, any case", kFat, {{kPath, "\\docs\\"}},
         [](Rec& r) { r.path = "\\DOCS\\"; }, true},
        {"path without stars: deeper path fails", kFat, {{kPath, "\\docs\\"}},
         [](Rec& r) { r.path = "\\DOCS\\SUB\\"; }, false},
        {"path without stars: delimiter is part of the path", kFat, {{kPath, "\\docs"}},
         [](Rec& r) { r.path = "\\DOCS\\"; }, false},
        {"leading star: path ends with", kNtfs, {{kPath, "*sub\\"}}, [](Rec& r) { r.path = "\\docs\\sub\\"; }, true},
        {"leading star: path must end with", kNtfs, {{kPath, "*docs\\"}}, [](Rec& r) { r.path = "\\docs\\sub\\"; }, false},
        {"trailing star: path begins with", kNtfs, {{kPath, "\\docs*"}}, [](Rec& r) { r.path = "\\docs\\sub\\"; }, true},
        {"trailing star: path must begin with", kNtfs, {{kPath, "docs*"}}, [](Rec& r) { r.path = "\\docs\\"; }, false},

        {"*.jpg matches PHOTO.JPG", kFat, {{kName, "*.jpg"}}, [](Rec& r) { r.name = "PHOTO.JPG"; }, true},
        {"*.jpg matches a.b.jpg", kFat, {{kName, "*.jpg"}}, [](Rec& r) { r.name = "a.b.jpg"; }, true},
        {"*.jpg rejects jpg without extension", kFat, {{kName, "*.jpg"}}, [](Rec& r) { r.name = "jpg"; }, false},
        {"readme matches README", kFat, {{kName, "readme"}}, [](Rec& r) { r.name = "README"; }, true},
        {"readme matches readme.", kFat, {{kName, "readme"}}, [](Rec& r) { r.name = "readme."; }, true},
        {"readme matches readme.txt", kFat, {{kName, "readme"}}, [](Rec& r) { r.name = "readme.txt"; }, true},
        {"readme rejects readme2", kFat, {{kName, "readme"}}, [](Rec& r) { r.name = "readme2"; }, false},
        {"*mid* matches amidb", kNtfs, {{kName, "*mid*"}}, [](Rec& r) { r.name = "amidb"; }, true},
        {"*b matches b", kNtfs, {{kName, "*b"}}, [](Rec& r) { r.name = "b"; }, true},
        {"?a rejects a", kNtfs, {{kName, "?a"}}, [](Rec& r) { r.name = "a"; }, false},
        {"a? matches a (trailing ? stands for nothing)", kNtfs, {{kName, "a?"}}, [](Rec& r) { r.name = "a"; }, true},
        {"a?b rejects ab", kNtfs, {{kName, "a?b"}}, [](Rec& r) { r.name = "ab"; }, false},
        {"*e matches eye (star retried past first hit)", kNtfs, {{kName, "*e"}}, [](Rec& r) { r.name = "eye"; }, true},
        {"a*a matches aba", kNtfs, {{kName, "a*a.txt"}}, [](Rec& r) { r.name = "aba.txt"; }, true},
        {"a*a rejects abab", kNtfs, {{kName, "a*a"}}, [](Rec& r) { r.name = "abab"; }, false},

        {"File rejects a directory", kFat, {{kType, "File"}}, [](Rec& r) { r.dir = true; }, false},
        {"Directory rejects a file", kNtfs, {{kType, "Directory"}}, [](Rec&) {}, false},
        {"Directory keeps a directory", kNtfs, {{kType, "Directory"}}, [](Rec& r) { r.dir = true; }, true},
        {"Normal rejects deleted", kFat, {{kStatus, "Normal"}}, [](Rec& r) { r.deleted = true; }, false},
        {"Deleted rejects live", kNtfs, {{kStatus, "Deleted"}}, [](Rec&) {}, false},
        {"Deleted keeps deleted", kFat, {{kStatus, "Deleted"}}, [](Rec& r) { r.deleted = true; }, true},

        {"size range inclusive low", kFat, {{kSize, "1000  to  2000"}}, [](Rec&) {}, true},
        {"size range inclusive high", kFat, {{kSize, "10  to  1000"}}, [](Rec&) {}, true},
        {"size above range", kFat, {{kSize, "10  to  999"}}, [](Rec&) {}, false},
        {"inverted size range 100..50 shows nothing", kFat, {{kSize, "100  to  50"}}, [](Rec& r) { r.size = 75; }, false},
        {"NTFS size above 4 GiB compared in 64 bits", kNtfs, {{kSize, "5000000000  to  6000000000"}},
         [](Rec& r) { r.size = 5500000000ULL; }, true},
        {"NTFS empty size range: default 999999999999 excludes larger", kNtfs, {},
         [](Rec& r) { r.size = 1000000000000ULL; }, false},

        {"modified within range", kFat, {{kModified, "2020-01-01  00:00:00  to  2020-01-31  00:00:00"}}, [](Rec&) {}, true},
        {"modified before range", kFat, {{kModified, "2020-01-03  00:00:00  to  2020-01-31  00:00:00"}}, [](Rec&) {}, false},
        {"accessed range is date only", kFat, {{kAccessed, "2020-01-02  to  2020-01-02"}}, [](Rec&) {}, true},
        {"created range with hundredths", kNtfs, {{kCreated, "2020-01-02  03:04:05.68  to  9999-99-99  99:99:99.99"}},
         [](Rec&) {}, false},

        {"FAT first record range", kFat, {{kFirstRecord, "11  to  20"}}, [](Rec&) {}, false},
        {"FAT number of records range", kFat, {{kNumRecords, "1  to  1"}}, [](Rec&) {}, true},
        {"FAT first cluster range", kFat, {{kFirstCluster, "6  to  9"}}, [](Rec&) {}, false},
        {"FAT cluster range above 32 bits accepted", kFat, {{kFirstCluster, "0  to  9999999999"}}, [](Rec&) {}, true},
        {"NTFS record range", kNtfs, {{kRecord, "40  to  40"}}, [](Rec&) {}, true},
        {"NTFS parent range", kNtfs, {{kParent, "6  to  10"}}, [](Rec&) {}, false},
        {"NTFS attribute count range", kNtfs, {{kAttrCount, "4  to  9"}}, [](Rec&) {}, false},

        {"+d -h keeps visible directory", kFat, {{kAttributes, "+d -h "}}, [](Rec& r) { r.attr = "d"; }, true},
        {"+d -h rejects hidden directory", kFat, {{kAttributes, "+d -h "}}, [](Rec& r) { r.attr = "dh"; }, false},
        {"+d -h rejects file", kFat, {{kAttributes, "+d -h "}}, [](Rec& r) { r.attr = "a"; }, false},
        {"NTFS flags on 0001 off 0004 keep read-only non-system", kNtfs, {{kFlags, "onmask=0001 offmask=0004"}},
         [](Rec& r) { r.dosAttrs = 0x21; }, true},
        {"NTFS flags on 0001 off 0004 reject system", kNtfs, {{kFlags, "onmask=0001 offmask=0004"}},
         [](Rec& r) { r.dosAttrs = 0x05; }, false},
        {"NTFS flags on 0001 reject writable", kNtfs, {{kFlags, "onmask=0001 offmask=0004"}},
         [](Rec& r) { r.dosAttrs = 0x20; }, false},
        {"namespace -1 excludes Win32 names", kNtfs, {{kNamespace, "-1 "}}, [](Rec&) {}, false},
        {"namespace -1 keeps DOS names", kNtfs, {{kNamespace, "-1 "}}, [](Rec& r) { r.ns = 2; }, true},
        {"namespace -none excludes records without name", kNtfs, {{kNamespace, "-none "}}, [](Rec& r) { r.ns = 255; }, false},
        {"namespace: other values pass", kNtfs, {{kNamespace, "-0 -1 -2 -3 -none "}}, [](Rec& r) { r.ns = 7; }, true},

        {"DOS alias mask", kFat, {{kDosAlias, "*.TXT"}}, [](Rec& r) { r.alias = "FILE~1.TXT"; }, true},
        {"DOS alias mask rejects", kFat, {{kDosAlias, "*.JPG"}}, [](Rec&) {}, false},
        {"FAT ignores NTFS-only members", kFat, {{kName, "*.txt"}}, [](Rec& r) { r.dosAttrs = 0xFFFF; r.ns = 255; }, true},

        // Letter case is ignored in every script, and "?" is one character, not one byte.
        {"\u00e4* matches \u00c4rger.txt", kNtfs, {{kName, "\xC3\xA4*"}}, [](Rec& r) { r.name = "\xC3\x84rger.txt"; }, true},
        {"\u00c4RGER.* matches \u00e4rger.txt", kFat, {{kName, "\xC3\x84RGER.*"}}, [](Rec& r) { r.name = "\xC3\xA4rger.txt"; }, true},
        {"Cyrillic name mask in any case", kNtfs, {{kName, "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.*"}},
         [](Rec& r) { r.name = "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.DOC"; }, true},
        {"Greek extension in any case", kNtfs, {{kName, "*.\xCF\x83\xCE\xBF\xCF\x86"}},
         [](Rec& r) { r.name = "x.\xCE\xA3\xCE\x9F\xCE\xA6"; }, true},
        {"? stands for one non-ASCII character", kNtfs, {{kName, "r?sum?.txt"}}, [](Rec& r) { r.name = "R\xC3\xA9sum\xC3\xA9.txt"; }, true},
        {"?? is two characters, not two bytes", kNtfs, {{kName, "??"}}, [](Rec& r) { r.name = "\xC3\xA9"; }, true},
        {"?b? rejects a one-letter name", kNtfs, {{kName, "?b?"}}, [](Rec& r) { r.name = "\xC3\xA9"; }, false},
        {"non-ASCII name mask rejects other letters", kNtfs, {{kName, "\xC3\xA4*"}}, [](Rec& r) { r.name = "arger.txt"; }, false},
        {"path in any case, beyond ASCII", kNtfs, {{kPath, "*\xC3\xBC" "bersicht*"}},
         [](Rec& r) { r.path = "C:\\\xC3\x9c" "BERSICHT\\2024\\"; }, true},
        {"whole path equal beyond ASCII", kFat, {{kPath, "c:\\\xD0\xB4\xD0\xBE\xD0\xBA\\"}},
         [](Rec& r) { r.path = "C:\\\xD0\x94\xD0\x9E\xD0\x9A\\"; }, true},
        {"DOS alias beyond ASCII", kFat, {{kDosAlias, "\xC3\xA9T\xC3\xA9.*"}}, [](Rec& r) { r.alias = "\xC3\x89T\xC3\x89.TXT"; }, true},
    };
    // An `ASSERT_TRUE` failure below ends the whole test, so the cases after a range text that
    // fails to parse do not run. `SCOPED_TRACE` names the failing case in the output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterValues values;
        // Any field not named by the case keeps an empty string, which the filter reads as no
        // criterion (or its default range).
        for (const auto& [field, text] : c.fields) values[field] = text;
        std::string error;
        // A failed build leaves its message in `error`, which is printed with the assertion.
        const auto filter = BuildActiveFilter(c.module, values, &error);
        ASSERT_TRUE(filter.has_value()) << error;
        // A fresh record for every case, so changes made by one case never carry into the next.
        Rec r;
        c.change(r);
        EXPECT_EQ(RecordPassesFilter(*filter, r), c.passes);
    }
}

// A range bound that is not a number makes the whole build fail. The message quotes the offending
// bound exactly as typed.
TEST(BuildActiveFilter, RangeThatIsNotANumberNamesTheText) {
    FilterValues values;
    // Only the low bound "12x" is invalid, and the message names that bound rather than the whole
    // field text.
    values[kSize] = "12x  to  20";
    std::string error;
    EXPECT_FALSE(BuildActiveFilter(FilterModule::Fat, values, &error));
    EXPECT_EQ(error, "\"12x\" is not a valid integer");
}

TEST(RangeEditors, NumberAndDateChecks) {
    // Each row gives the two bounds typed into the editor, whether the check succeeds, the field
    // text it should produce, and the warning (on success) or error (on failure). The row with
    // "-1" shows that a negative bound is refused, and the empty low bound shows that an empty
    // text is not read as zero.
    struct { const char* low; const char* high; bool ok; const char* value; const char* message; } cases[] = {
        {"100", "50", true, "100  to  50", "Impossible number range set"},
        {"0", "4294967295", true, "0  to  4294967295", ""},
        {"-1", "5", false, "", "\"-1\" is not a valid integer"},
        {"1", "abc", false, "", "\"abc\" is not a valid integer"},
        {"", "5", false, "", "\"\" is not a valid integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        const RangeCheck r = CheckNumberRange(c.low, c.high);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.value, c.value);
        // Only one message applies to each row, so the row's text is compared to the warning when
        // the check succeeds and to the error when it fails.
        EXPECT_EQ(r.ok ? r.warning : r.error, c.message);
    }
    // A date range whose low bound is later than its high bound is still accepted. It is joined
    // with the separator and carries only a warning, just as 100..50 does for numbers.
    const RangeCheck d = CheckDateRange("2021-01-01", "2020-01-01");
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.value, "2021-01-01  to  2020-01-01");
    EXPECT_EQ(d.warning, "Impossible date range set");
}

TEST(FilterSpec, WritesEveryKeyAndReadsKeysInAnyCaseAndOrder) {
    FilterSpec spec;
    spec.description = "Pictures";
    spec.values[kName] = "*.jpg";
    spec.values[kAttributes] = "+a -h ";
    // Every FAT key is written in tag order, empty values included, and the line ends with "|".
    // The attribute tokens keep their trailing space.
    EXPECT_EQ(spec.Write(FilterModule::Fat),
              "Pictures|path=|name=*.jpg|type=|status=|size=|modified=|accessed=|created=|frec=|nrec="
              "|attr=+a -h |cluster=|alias=|");
    // Reading the written line gives back the same description and all thirteen values, so Write
    // and Read round-trip.
    const FilterSpec back = FilterSpec::Read(FilterModule::Fat, spec.Write(FilterModule::Fat));
    EXPECT_EQ(back.description, "Pictures");
    EXPECT_EQ(back.values, spec.values);

    // The keys are in a different order and letter case than Write uses, and "ATTRS" still fills
    // the NTFS attribute-count field. Values keep their inner separator and trailing spaces.
    const FilterSpec mixed = FilterSpec::Read(FilterModule::Ntfs, "X|ATTRS=1  to  2|Name=a*|namespace=-0 ");
    EXPECT_EQ(mixed.values[kAttrCount], "1  to  2");
    EXPECT_EQ(mixed.values[kName], "a*");
    EXPECT_EQ(mixed.values[kNamespace], "-0 ");
    EXPECT_EQ(mixed.values[kPath], "");  // missing key reads as empty
    // Without any "|", the whole line is the description and every value reads as empty.
    EXPECT_EQ(FilterSpec::Read(FilterModule::Ntfs, "only a description").description, "only a description");
}

TEST(FieldTokens, AttributesFlagsAndNamespaceRoundTrip) {
    const auto attrs = ParseAttrTokens("+d -h ");
    // Indexes follow the letter order a, d, v, s, h, r. So "+d" sets index 1 to On, "-h" sets
    // index 4 to Off, and unnamed letters stay Both.
    EXPECT_EQ(attrs[1], TriState::On);
    EXPECT_EQ(attrs[4], TriState::Off);
    EXPECT_EQ(attrs[0], TriState::Both);
    EXPECT_EQ(FormatAttrTokens(attrs), "+d -h ");

    EXPECT_EQ(FormatFlagMasks({0x0001, 0x0004}), "onmask=0001 offmask=0004");
    EXPECT_EQ(FormatFlagMasks({0, 0}), "");
    // The on mask "4A20" is read as hexadecimal. The off mask "zz" is not hex and gives 0, while
    // the valid mask beside it still counts.
    const FlagMasks m = ParseFlagMasks("onmask=4A20 offmask=zz");
    EXPECT_EQ(m.on, 0x4A20);
    EXPECT_EQ(m.off, 0);  // invalid digits read as 0

    // Indexes 0..3 stand for namespaces 0..3 and index 4 for "none". Formatting writes one token
    // per excluded entry, each followed by a space.
    std::array<bool, 5> ex{true, false, false, true, true};
    EXPECT_EQ(FormatNamespaceExcluded(ex), "-0 -3 -none ");
    EXPECT_EQ(ParseNamespaceExcluded("-0 -3 -none "), ex);
}

TEST(SavedFilterList, LoadSaveSortAndStore) {
    // The process id in the directory name keeps concurrent test runs from sharing one settings
    // file. Any leftover directory from an earlier run is removed first.
    const auto dir = std::filesystem::temp_directory_path() / ("tw_filter_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string ini = (dir / "t.ini").string();
    {
        tw::shared::SettingsStore store(ini);
        SavedFilterList list(FilterModule::Ntfs);
        list.Load(store);
        // Loading from a section that does not exist marks the list modified. That way `Store`
        // writes the section even if nothing is saved.
        EXPECT_TRUE(list.modified()) << "a missing section is created at the end of the run";

        FilterSpec a;
        a.description = "beta";
        a.values[kAttrCount] = "2  to  7";
        // Find returns -1 for a description not yet present, which makes Save append instead of
        // replacing.
        list.Save(a, list.Find("beta"));
        FilterSpec b;
        b.description = "Alpha";
        // After sorting with letter case ignored, "Alpha" comes before "beta", so Save returns
        // index 0 for it.
        EXPECT_EQ(list.Save(b, list.Find("Alpha")), 0);
        FilterSpec c;
        c.description = "BETA";  // differs only in case: a new line
        EXPECT_EQ(list.Find("BETA"), -1);
        // Find matches letter case exactly, so "BETA" is added as a third line beside "beta".
        list.Save(c, list.Find("BETA"));
        EXPECT_EQ(list.lines().size(), 3u);
        a.values[kName] = "x";
        // Find now returns the index of the existing "beta" line, so Save replaces it and the
        // count stays at 3.
        list.Save(a, list.Find("beta"));  // overwrite
        EXPECT_EQ(list.lines().size(), 3u);
        EXPECT_EQ(list.Descriptions()[0], "Alpha");
        // `Store` writes the lines to the store, and `save()` writes the store to the file. Both
        // steps are needed before reopening.
        list.Store(store);
        store.save();
    }
    tw::shared::SettingsStore again(ini);
    // The count of saved lines is kept in the module's section. -1 is only the default returned if
    // the key is missing.
    EXPECT_EQ(again.ReadInteger("Tarnwick 5\\NTFSFilters", "FilterCount", -1), 3);
    SavedFilterList list(FilterModule::Ntfs);
    list.Load(again);
    // A list loaded from an existing section starts out unmodified, so storing it again would
    // write nothing.
    EXPECT_FALSE(list.modified());
    // The overwritten "beta" line keeps the first value and the one added later, showing the
    // second save replaced the whole line.
    const FilterSpec restored = FilterSpec::Read(FilterModule::Ntfs, list.lines()[list.Find("beta")]);
    EXPECT_EQ(restored.values[kAttrCount], "2  to  7");
    EXPECT_EQ(restored.values[kName], "x");
    std::filesystem::remove_all(dir);
}
