/*
 * Checks that hostile names from a damaged volume leave the JSON and DFXML reports well formed,
 * and that a DigestingSink's digests match those of the bytes it passed on, with a skipped run
 * counted as zeros. The first test compares exact escaped text. The second recomputes both digests
 * over what the inner sink received.
 */
#include "shared/output/recovery_report.h"

#include "platform/digests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::output {
namespace {

// A name from a damaged volume: quotes, a backslash, control characters, bytes that are not UTF-8
// and XML's special characters must leave both documents well formed.
TEST(RecoveryReport, HostileNamesStayInsideTheirFields) {
    RecoveryReport r;
    r.program = "tarnwick-fat";
    RecoveredFileEntry f;
    f.sourcePath = "C:\\a\"b<&>\x01\x1f\x7f\xff\xc3";
    f.status = "failed";
    f.reason = "line\nbreak";
    r.files.push_back(f);
    const std::string json = RecoveryReportJson(r);
    EXPECT_NE(json.find(R"("C:\\a\"b<&>\u0001\u001f\u007f)" "\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos) << json;
    EXPECT_NE(json.find(R"("line\nbreak")"), std::string::npos);
    const std::string xml = RecoveryReportDfxml(r);
    // In XML the three control characters and the two bad bytes each become U+FFFD, five in all,
    // while the backslash stays as it is.
    EXPECT_NE(xml.find("<filename>C:\\a&quot;b&lt;&amp;&gt;\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</filename>"),
              std::string::npos)
        << xml;
}

// Keeps everything written to it, so that the digests can be checked against the bytes that
// actually came through.
class MemorySink final : public ops::BlockSink {
public:
    bool write(std::span<const std::uint8_t> data) override {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return true;
    }
    bool finish() override { return true; }
    std::vector<std::uint8_t> bytes;
};

TEST(RecoveryReport, DigestsCoverHolesAsZeros) {
    MemorySink inner;
    DigestingSink sink(inner);
    const std::vector<std::uint8_t> head{'a', 'b', 'c'};
    ASSERT_TRUE(sink.write(head));
    ASSERT_TRUE(sink.skip(100000));
    ASSERT_TRUE(sink.write(head));
    std::string md5, sha256;
    sink.finishDigests(md5, sha256);
    // 3 + 100000 + 3 = 100006: the skipped run reached the inner sink as bytes.
    ASSERT_EQ(inner.bytes.size(), 100006u);
    // The digests are recomputed independently over the inner sink's bytes, not taken from the
    // sink under test.
    platform::Md5 m;
    m.update(inner.bytes.data(), inner.bytes.size());
    const auto mm = m.finish();
    platform::Sha256 s;
    s.update(inner.bytes.data(), inner.bytes.size());
    const auto ss = s.finish();
    EXPECT_EQ(md5, platform::HexText(mm.data(), mm.size()));
    EXPECT_EQ(sha256, platform::HexText(ss.data(), ss.size()));
    EXPECT_EQ(sink.bytes(), 100006u);
}

}  // namespace
}  // namespace tw::output
