// Search requests, the pattern finder, the block matchers and the result lines.
#include "shared/search/block_matchers.h"
#include "shared/search/pattern_finder.h"
#include "shared/search/result_lines.h"
#include "shared/search/search_request.h"
#include "shared/search/search_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tw::search {
namespace {

// Copies the characters of the text into a byte vector, so a matcher can be fed from a string
// literal.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SearchRequestTest, DialogCheckOfTheTypedText) {
    struct Case {
        std::string text;
        bool hex;
        std::size_t max;
        std::optional<std::string> problem;
    };
    // Each row holds the typed text, the hex flag, the pattern byte limit and the expected
    // message. Empty text gives the no-string message even in hex mode, but blanks alone in hex
    // mode give the odd-digits message. A non-ASCII character is quoted whole: both UTF-8 bytes of
    // é appear in the message. The limit counts pattern bytes, not typed characters, so five hex
    // pairs fail a limit of 4 and four text letters pass it.
    const Case cases[] = {
        {"", false, 0, kNoSearchString},
        {"", true, 0, kNoSearchString},
        {"abc", false, 0, std::nullopt},
        {"4a 4B", true, 0, std::nullopt},
        {"4a 4", true, 0, kOddHexDigits},
        {"   ", true, 0, kOddHexDigits},
        {"4g", true, 0, "\"g\" is not a valid hex digit."},
        {"41 \xC3\xA9", true, 0, "\"\xC3\xA9\" is not a valid hex digit."},
        {"abcde", false, 4, PatternTooLongText(4)},
        {"abcd", false, 4, std::nullopt},
        {"41 42 43 44 45", true, 4, PatternTooLongText(4)},
    };
    for (const Case& c : cases) EXPECT_EQ(SearchStringProblem(c.text, c.hex, c.max), c.problem) << c.text;
}

TEST(SearchRequestTest, PatternsHexFormAndFolding) {
    EXPECT_EQ(HexFormOf("AB"), "41 42 ");
    EXPECT_EQ(HexFormOf("\xFF"), "FF ");

    // Hex mode ignores the case-sensitive argument and forces it on. Text keeps the digits exactly
    // as typed, and the digit pairs give the bytes whatever their letter case. Carry is 2 pattern
    // bytes minus 1, which is 1.
    SearchRequest hex = BuildSearchRequest("4a 4B", false, true, CaseFolding::Ascii);
    EXPECT_EQ(hex.Pattern, "\x4A\x4B");
    EXPECT_TRUE(hex.CaseSensitive);
    EXPECT_EQ(hex.Text, "4a 4B");
    EXPECT_EQ(hex.Carry(), 1u);

    // FAT: only a-z are folded, so é (UTF-8 C3 A9) stays as typed; the NTFS folding turns the
    // Windows-1252 é (E9) into É (C9).
    EXPECT_EQ(BuildSearchRequest("ab\xC3\xA9z", false, false, CaseFolding::Ascii).Pattern, "AB\xC3\xA9Z");
    // With case sensitivity on, no folding runs and the pattern stays lower case.
    EXPECT_EQ(BuildSearchRequest("ab", true, false, CaseFolding::Ascii).Pattern, "ab");
    // The expected Windows-1252 folding: E9 becomes C9, FF becomes 9F, 9A becomes 8A, and F7 stays
    // as it is.
    EXPECT_EQ(BuildSearchRequest("\xE9\xFF\x9A\xF7", false, false, CaseFolding::Windows1252).Pattern, "\xC9\x9F\x8A\xF7");
    EXPECT_EQ(BuildSearchRequest("\xE9", false, false, CaseFolding::Ascii).Pattern, "\xE9");
}

// Reference search. It tries every start from `from` onward and compares each data byte, passed
// through the fold table when one is given, with the pattern byte as it stands. The pattern must
// therefore already be folded. It returns npos for an empty pattern, for data shorter than the
// pattern, and for a start so late that the loop never runs.
std::size_t NaiveFind(const std::vector<std::uint8_t>& data, const std::string& pat, std::size_t from,
                      const std::array<std::uint8_t, 256>* fold) {
    if (pat.empty() || data.size() < pat.size()) return PatternFinder::npos;
    for (std::size_t i = from; i + pat.size() <= data.size(); ++i) {
        bool ok = true;
        for (std::size_t k = 0; k < pat.size() && ok; ++k)
            ok = (fold ? (*fold)[data[i + k]] : data[i + k]) == static_cast<std::uint8_t>(pat[k]);
        if (ok) return i;
    }
    return PatternFinder::npos;
}

TEST(PatternFinderTest, AgreesWithAPlainSearchEverywhere) {
    // Small alphabets give many near misses at every position of the vector steps.
    std::mt19937 rng(7);
    // The rounds rotate through no folding, ASCII folding and Windows-1252 folding (round % 3).
    const std::array<std::uint8_t, 256>* folds[] = {nullptr, &FoldTable(CaseFolding::Ascii),
                                                    &FoldTable(CaseFolding::Windows1252)};
    // Blanks, common and rare letters and a byte above 0x7F put the two filtered positions of a
    // pattern anywhere in it.
    const char alphabet[] = "aAbB\xE9\xC9 eqQ";
    // sizeof counts the terminating NUL, so one is taken off to get the number of usable
    // characters.
    const std::size_t letters = sizeof alphabet - 1;
    for (int round = 0; round < 6000; ++round) {
        const auto* fold = folds[round % 3];
        // The data is 0 to 299 bytes long and the pattern 1 to 9 bytes, both drawn from the small
        // alphabet.
        std::vector<std::uint8_t> data(rng() % 300);
        for (auto& b : data) b = static_cast<std::uint8_t>(alphabet[rng() % letters]);
        std::string pat(1 + rng() % 9, 'x');
        for (auto& c : pat) c = alphabet[rng() % letters];
        // The pattern is folded first, because both searches compare folded data with the pattern
        // unchanged. An unfolded lower-case letter in the pattern could then never match.
        if (fold)
            for (auto& c : pat) c = static_cast<char>((*fold)[static_cast<std::uint8_t>(c)]);
        const PatternFinder f(pat, fold);
        // Start positions run up to data.size() + 1, so a start at the end or past it is also
        // checked and must give npos.
        const std::size_t from = data.empty() ? 0 : rng() % (data.size() + 2);
        ASSERT_EQ(f.find(data.data(), data.size(), from), NaiveFind(data, pat, from, fold))
            << "round " << round << " pattern " << pat;
    }
}

TEST(PatternFinderTest, FindsAMarkerAtEveryPlaceOfALongBlock) {
    std::vector<std::uint8_t> data(1000, 0);
    // The 13-byte marker is placed every 7 bytes across a 1000-byte zero block. That puts it at
    // many alignments, up to the last place where it still fits.
    const PatternFinder exact("NEEDLE-000042", nullptr);
    const PatternFinder folded("NEEDLE-000042", &FoldTable(CaseFolding::Ascii));
    for (std::size_t at = 0; at + 13 <= data.size(); at += 7) {
        // The block is cleared on each pass so that only the one copy of the marker is present.
        std::fill(data.begin(), data.end(), 0);
        std::memcpy(data.data() + at, "needle-000042", 13);
        // The lower-case copy is missed by the exact finder but found at `at` by the ASCII-folding
        // finder, which upper-cases the data bytes.
        EXPECT_EQ(exact.find(data.data(), data.size()), PatternFinder::npos);
        EXPECT_EQ(folded.find(data.data(), data.size()), at);
        std::memcpy(data.data() + at, "NEEDLE-000042", 13);
        EXPECT_EQ(exact.find(data.data(), data.size()), at);
        // Searching from one byte past the only copy must find nothing.
        EXPECT_EQ(exact.find(data.data(), data.size(), at + 1), PatternFinder::npos);
    }
}

// Runs a cluster matcher over clusters given as strings; returns the report lines.
std::vector<std::string> ScanClusters(const SearchRequest& r, const std::vector<std::string>& clusters,
                                      std::int64_t firstCluster, std::size_t perArea) {
    // Bytes per cluster come from the first string, and each cluster is copied with that length,
    // so all the strings must be equally long.
    const std::uint32_t bpc = static_cast<std::uint32_t>(clusters.front().size());
    ClusterMatcher m(r, bpc);
    std::vector<std::string> out;
    std::int64_t previous = 0;
    // Clusters are handed over in areas of perArea clusters, and the last area may be shorter.
    // Running with 1 and 2 covers a carry between areas as well as within one area.
    for (std::size_t i = 0; i < clusters.size(); i += perArea) {
        const std::size_t n = std::min(perArea, clusters.size() - i);
        // area(n) gives the buffer for n clusters. It is filled before any cluster in it is
        // matched.
        std::uint8_t* area = m.area(n);
        for (std::size_t k = 0; k < n; ++k) std::memcpy(area + k * bpc, clusters[i + k].data(), bpc);
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t c = firstCluster + static_cast<std::int64_t>(i + k);
            // Each cluster is matched by its index in the area. A hit flagged inPrevious began in
            // the cluster before, so it is printed as a boundary line naming both cluster numbers.
            m.match(k, bpc, [&](const ClusterHit& h) {
                out.push_back(h.inPrevious ? ClusterBoundaryFoundLine(h.offset, previous, c) : ClusterFoundLine(h.offset, c));
                return true;
            });
            // previous is kept across areas, so a boundary line names the right first cluster even
            // when the match crosses from one area into the next.
            previous = c;
        }
    }
    return out;
}

TEST(ClusterMatcherTest, MatchesAcrossClustersOnlyWhenAllowed) {
    // "ab" ends cluster 100 at offset 14 (0x0E) and "cdef" starts cluster 101, so ABCDEF exists
    // only across the border.
    const std::string c100 = std::string(14, '.') + "ab";
    const std::string c101 = "cdef" + std::string(12, '.');
    for (std::size_t perArea : {1, 2}) {
        SearchRequest r = BuildSearchRequest("ABCDEF", false, false, CaseFolding::Ascii);
        EXPECT_EQ(ScanClusters(r, {c100, c101}, 100, perArea),
                  std::vector<std::string>{"Found at hex offset 000E in cluster 100 and into start of cluster 101"});
        // With Across off, the same data gives no line at all.
        r.Across = false;
        EXPECT_TRUE(ScanClusters(r, {c100, c101}, 100, perArea).empty());
    }
}

TEST(ClusterMatcherTest, NonOverlappingInAClusterFirstOnlyAndTheTail) {
    SearchRequest r = BuildSearchRequest("aa", true, false, CaseFolding::Ascii);
    r.FirstOnly = false;
    // In "aaaa" the matches are at 0 and 2 but not at 1: matches inside a cluster do not overlap.
    EXPECT_EQ(ScanClusters(r, {"aaaa....", "........"}, 2, 2),
              (std::vector<std::string>{"Found at hex offset 0000 in cluster 2", "Found at hex offset 0002 in cluster 2"}));
    // The tail is the last bytes of the block even when a match used them, so a match at the very
    // end of a cluster can be followed by one that starts in it.
    EXPECT_EQ(ScanClusters(r, {"......aa", "a......."}, 7, 1),
              (std::vector<std::string>{"Found at hex offset 0006 in cluster 7",
                                        "Found at hex offset 0007 in cluster 7 and into start of cluster 8"}));
    // With only the first match per cluster, a cluster with a match passes no tail on.
    r.FirstOnly = true;
    // Only offset 0 of cluster 7 is reported. The second "aa" at 6 and the pair made by its last
    // "a" with cluster 8's first "a" both fall away.
    EXPECT_EQ(ScanClusters(r, {"aa....aa", "a......."}, 7, 2),
              (std::vector<std::string>{"Found at hex offset 0000 in cluster 7"}));
    // Cluster 3's last "a" and cluster 4's first "a" give the boundary hit. After it, cluster 4's
    // own trailing "a" starts no boundary match with cluster 5, whose "aa" at 0 is reported on its
    // own.
    EXPECT_EQ(ScanClusters(r, {"...a", "a..a", "aa.."}, 3, 3),
              (std::vector<std::string>{"Found at hex offset 0003 in cluster 3 and into start of cluster 4",
                                        "Found at hex offset 0000 in cluster 5"}));
}

// Finds matches in the whole buffer at once. Each next search starts at the end of the previous
// match, so matches never overlap, and firstOnly stops after one match.
std::vector<std::uint64_t> NaiveStream(const std::vector<std::uint8_t>& data, const std::string& pat, bool firstOnly) {
    std::vector<std::uint64_t> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t q = NaiveFind(data, pat, from, nullptr);
        if (q == PatternFinder::npos) break;
        out.push_back(q);
        if (firstOnly) break;
        from = q + pat.size();
    }
    return out;
}

TEST(StreamMatcherTest, BlockBordersMakeNoDifference) {
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> data(rng() % 200);
        // Data and pattern use only 'a' and 'b', so partial matches often run over a block border.
        for (auto& b : data) b = static_cast<std::uint8_t>("ab"[rng() % 2]);
        std::string pat(1 + rng() % 6, 'a');
        for (auto& c : pat) c = "ab"[rng() % 2];
        SearchRequest r = BuildSearchRequest(pat, true, false, CaseFolding::Ascii);
        // Every fourth round checks first-match-only mode.
        r.FirstOnly = round % 4 == 0;
        StreamMatcher m(r);
        std::vector<std::uint64_t> got;
        for (std::size_t at = 0; at < data.size();) {
            // The blocks are 1 to 9 bytes long, and the last one is cut to the bytes that remain.
            const std::size_t n = std::min<std::size_t>(1 + rng() % 9, data.size() - at);
            // A false return from feed ends the loop, and the offsets gathered so far must still
            // equal the reference.
            if (!m.feed(data.data() + at, n, [&](std::uint64_t o) { got.push_back(o); return true; })) break;
            at += n;
        }
        ASSERT_EQ(got, NaiveStream(data, pat, r.FirstOnly)) << "round " << round << " pattern " << pat;
    }
}

TEST(StreamMatcherTest, SkippedZeroBlocksGiveTheMatchesOfFedOnes) {
    // Blocks of zeros (sparse runs) are skipped, not fed, when the pattern has no zero byte: the
    // matches and their offsets stay those of the whole stream; a pattern with a zero byte must
    // see the zeros.
    std::mt19937 rng(12);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> data;
        while (data.size() < 150) data.insert(data.end(), 1 + rng() % 12, static_cast<std::uint8_t>("ab\0\0"[rng() % 4]));
        std::string pat(1 + rng() % 4, 'a');
        // Odd rounds may put zero bytes into the pattern (index 2 of the literal); even rounds use
        // only 'a' and 'b'.
        for (auto& c : pat) c = "ab\0"[rng() % (round % 2 ? 3 : 2)];
        std::string hex;
        // The pattern is written as hex digits, two per byte with the high nibble first, and built
        // as a hex request.
        for (unsigned char c : pat) hex += std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
        SearchRequest r = BuildSearchRequest(hex, true, true, CaseFolding::Ascii);
        r.FirstOnly = round % 5 == 0;
        StreamMatcher m(r);
        // zerosNeverMatch must be true exactly when the pattern has no zero byte.
        ASSERT_EQ(m.zerosNeverMatch(), pat.find('\0') == std::string::npos);
        std::vector<std::uint64_t> got;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t n = std::min<std::size_t>(1 + rng() % 9, data.size() - at);
            const bool zeros = std::all_of(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n), [](auto b) { return b == 0; });
            if (zeros && m.zerosNeverMatch()) {
                // skipZeros moves the stream position on by n without scanning. Later offsets
                // therefore remain whole-stream offsets, and the results must equal those of the
                // plain search over all the data.
                m.skipZeros(n);
            } else if (!m.feed(data.data() + at, n, [&](std::uint64_t o) { got.push_back(o); return true; })) {
                break;
            }
            at += n;
        }
        ASSERT_EQ(got, NaiveStream(data, pat, r.FirstOnly)) << "round " << round;
    }
}

TEST(StreamMatcherTest, MatchOverThe8192ByteBorderAndAaInAaaa) {
    std::vector<std::uint8_t> file(20000, '.');
    // The marker starts at 8190, so two bytes lie in the first 8192-byte block and four in the
    // next.
    std::memcpy(file.data() + 8190, "NEEDLE", 6);
    SearchRequest r = BuildSearchRequest("needle", false, false, CaseFolding::Ascii);
    StreamMatcher m(r);
    std::vector<std::uint64_t> got;
    // 20000 bytes are fed as 8192, 8192 and 3616 bytes.
    for (std::size_t at = 0; at < file.size(); at += 8192)
        m.feed(file.data() + at, std::min<std::size_t>(8192, file.size() - at), [&](std::uint64_t o) { got.push_back(o); return true; });
    // The reported offset is counted from the start of the stream, not from the block. The
    // lower-case search text finds the upper-case data because it is case-insensitive.
    EXPECT_EQ(got, std::vector<std::uint64_t>{8190});

    SearchRequest aa = BuildSearchRequest("aa", false, false, CaseFolding::Ascii);
    aa.FirstOnly = false;
    StreamMatcher m2(aa);
    got.clear();
    const auto four = Bytes("aaaa");
    m2.feed(four.data(), 4, [&](std::uint64_t o) { got.push_back(o); return true; });
    // In "aaaa", "aa" matches at 0 and 2, the same non-overlapping rule as NaiveStream uses.
    EXPECT_EQ(got, (std::vector<std::uint64_t>{0, 2}));
}

TEST(ResultLinesTest, FormatsAndLocateReadsThemBack) {
    EXPECT_EQ(SearchingForLine("4a 4B"), "Searching for: \"4a 4B\"");
    EXPECT_EQ(FatFileFoundLine(0x1F, "C:\\DOCS\\A.TXT"), "Found at hex offset 0000001F in C:\\DOCS\\A.TXT");
    // The NTFS attribute line shows the offset as ten hex digits and ends with a colon and the
    // attribute index. The FAT file line uses eight digits and the cluster line uses four.
    EXPECT_EQ(NtfsAttributeFoundLine(0xABC, "C:\\x.txt", 3), "Found at hex offset 0000000ABC in C:\\x.txt:3");
    const std::string cl = ClusterFoundLine(0x1F0, 12345);
    EXPECT_EQ(cl, "Found at hex offset 01F0 in cluster 12345");
    // The fixed columns: "cluster" at character 29, its number at 37, a FAT path at 33.
    EXPECT_EQ(cl.substr(28, 7), "cluster");
    EXPECT_EQ(cl.substr(36), "12345");
    EXPECT_EQ(FatFileFoundLine(0, "C:\\A").substr(32), "C:\\A");
    EXPECT_EQ(NtfsAttributeFoundLine(0, "C:\\A", 1).substr(34), "C:\\A:1");

    struct Case {
        std::string line;
        LineModule module;
        std::optional<LocatedItem> item;
    };
    // The LocatedItem fields are, in order: isCluster, offset, cluster, path, attributeIndex.
    // Cluster items carry an empty path and index -1.
    auto cluster = [](std::uint64_t o, std::int64_t c) { return LocatedItem{true, o, c, "", -1}; };
    auto file = [](std::uint64_t o, std::string p, std::int64_t c, int index) { return LocatedItem{false, o, c, p, index}; };
    // A boundary line locates its first cluster, 7 and not 9, in both modules. A FAT file line
    // gives cluster 0 and index 0, and a colon in its path stays part of the path. An NTFS line
    // gives cluster -1; without ":n" it gives index 0, and a non-numeric ":zz" is cut from the
    // path with index 0. A bad hex digit or cluster number, and any line that is not a found line,
    // give no item.
    const Case cases[] = {
        {cl, LineModule::Fat, cluster(0x1F0, 12345)},
        {ClusterBoundaryFoundLine(0xFFE, 7, 9), LineModule::Fat, cluster(0xFFE, 7)},
        {ClusterBoundaryFoundLine(0xFFE, 7, 9), LineModule::Ntfs, cluster(0xFFE, 7)},
        {FatFileFoundLine(0x2000, "C:\\a b\\c:d.txt"), LineModule::Fat, file(0x2000, "C:\\a b\\c:d.txt", 0, 0)},
        {NtfsAttributeFoundLine(0x10, "C:\\a b\\c.txt", 4), LineModule::Ntfs, file(0x10, "C:\\a b\\c.txt", -1, 4)},
        {"Found at hex offset 0000000010 in C:\\x", LineModule::Ntfs, file(0x10, "C:\\x", -1, 0)},
        {"Found at hex offset 0000000010 in C:\\x:zz", LineModule::Ntfs, file(0x10, "C:\\x", -1, 0)},
        {"Found at hex offset 0G10 in cluster 5", LineModule::Fat, std::nullopt},
        {"Found at hex offset 0010 in cluster x5", LineModule::Fat, std::nullopt},
        {"Files searched: 3", LineModule::Fat, std::nullopt},
        {"Searching for: \"Found at\"", LineModule::Fat, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ParseFoundLine(c.line, c.module);
        ASSERT_EQ(got.has_value(), c.item.has_value()) << c.line;
        if (!got) continue;
        EXPECT_EQ(got->isCluster, c.item->isCluster) << c.line;
        EXPECT_EQ(got->offset, c.item->offset) << c.line;
        EXPECT_EQ(got->cluster, c.item->cluster) << c.line;
        EXPECT_EQ(got->path, c.item->path) << c.line;
        EXPECT_EQ(got->attributeIndex, c.item->attributeIndex) << c.line;
    }
}

// Records every view call as text in call order, so the test can check the whole sequence.
class RecordingView : public ResultsView {
public:
    void began() override { events.push_back("began"); }
    void statusChanged(const std::string& t) override { events.push_back("status " + t); }
    void lineAdded(const std::string& l) override { events.push_back("add " + l); }
    void ended() override { events.push_back("ended"); }
    std::vector<std::string> events;
};

TEST(SearchResultsTest, ProtocolLocateAndSave) {
    SearchResults results;
    RecordingView view;
    results.setView(&view);
    // A new SearchResults counts as finished before any scan has begun.
    EXPECT_TRUE(results.finished());
    results.begin("abc");
    EXPECT_FALSE(results.finished());
    EXPECT_TRUE(results.status("Cluster 2"));
    results.add(ClusterFoundLine(5, 2));
    // After stop, the next status call returns false even though no summary has been added.
    results.stop();
    EXPECT_FALSE(results.status("Cluster 3"));
    results.end({"Clusters searched: 2", "Matches found: 1"});
    EXPECT_TRUE(results.finished());
    EXPECT_EQ(results.statusText(), "Search complete");
    // The "Searching for:" line comes only with "began", not as an "add". The summary lines arrive
    // as adds before "ended".
    EXPECT_EQ(view.events, (std::vector<std::string>{"began", "status Cluster 2",
                                                     "add Found at hex offset 0005 in cluster 2", "status Cluster 3",
                                                     "add Clusters searched: 2", "add Matches found: 1", "ended"}));
    // The found line is longer than the "Searching for:" line and both summary lines, so it sets
    // the width.
    EXPECT_EQ(results.longest(), std::string("Found at hex offset 0005 in cluster 2").size());

    // Rows -1 (nothing selected), 0 (the "Searching for:" line) and 3 (a summary line) each give
    // the message rather than an item.
    EXPECT_EQ(LocateRow(results, -1, LineModule::Fat).message, kSelectFoundLine);
    EXPECT_EQ(LocateRow(results, 0, LineModule::Fat).message, kSelectFoundLine);
    EXPECT_EQ(LocateRow(results, 3, LineModule::Fat).message, kSelectFoundLine);
    const LocateOutcome hit = LocateRow(results, 1, LineModule::Fat);
    ASSERT_TRUE(hit.item);
    EXPECT_EQ(hit.item->cluster, 2);

    const std::string path = std::filesystem::temp_directory_path() / "tw-search-results-test.txt";
    std::string why;
    ASSERT_TRUE(SaveResults(results, path, &why)) << why;
    std::ifstream in(path, std::ios::binary);
    // The file is read in binary mode so that the CR LF pairs can be compared byte for byte.
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, "Searching for: \"abc\"\r\nFound at hex offset 0005 in cluster 2\r\nClusters searched: 2\r\n"
                    "Matches found: 1\r\n");
    std::filesystem::remove(path);
    // A folder that does not exist makes the write fail, and the reason is filled in.
    EXPECT_FALSE(SaveResults(results, "/nonexistent-folder/x.txt", &why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace tw::search
