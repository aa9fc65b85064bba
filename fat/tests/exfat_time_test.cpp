// exFAT time stamps shown in the local zone where the writer recorded its UTC offset, as stored
// where it did not; the 10 ms part carries the odd second.
#include "fat/engine/exfat_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace tw::fat::test {
namespace {

// Packs a DOS date: years since 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4.
// For example, 2021-03-04 gives (41 << 9) | (3 << 5) | 4 = 21092. Months and days are not checked,
// so the invalid-date cases can be built.
std::uint16_t dosDate(unsigned y, unsigned m, unsigned d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// Packs a DOS time with seconds halved into bits 0 to 4, so 8 s and 58 s store as 4 and 29. The
// odd second is lost here, which is why the stamp's 10 ms field reaches up to 199.
std::uint16_t dosTime(unsigned h, unsigned m, unsigned s) { return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2)); }

// Sets TZ for one scope.
class Zone {
public:
    // Keeps any existing TZ so the destructor can put it back. tzset makes the C library re-read
    // TZ before ExFatLocalStamp converts to local time.
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Restores or removes TZ so later cases and tests do not inherit the zone of the last case.
    ~Zone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

// The offset byte means "recorded" only with bit 7 set; its low 7 bits are a signed count of
// quarter hours. So 0x88 is +2:00, 0x80 | 0x6C is -20 quarters, and 0xC0 is -64. UTC is the stored
// time minus the offset, then shown in TZ. In EST5 with +2:00, noon becomes 10:00 UTC and 05:00
// shown. Dates that do not exist, 10 ms values above 199, and results before 1980 come back
// unchanged.
TEST(ExFatTime, StampsWithAnOffsetAreShownInTheLocalZone) {
    struct Case {
        const char* what;
        const char* zone;
        ExFatStamp stored;
        std::uint8_t offset;
        ExFatStamp shown;
    };
    const ExFatStamp noon{dosDate(2021, 3, 4), dosTime(12, 0, 0), 0};
    const Case cases[] = {
        {"no offset recorded: as stored", "UTC", {dosDate(2021, 3, 4), dosTime(5, 6, 8), 150}, 0x08,
         {dosDate(2021, 3, 4), dosTime(5, 6, 8), 150}},
        {"UTC", "UTC", noon, 0x80, noon},
        {"+2:00 (8 quarters)", "UTC", noon, 0x88, {dosDate(2021, 3, 4), dosTime(10, 0, 0), 0}},
        {"-5:00 (-20 quarters)", "UTC", noon, 0x80 | (0x80 - 20), {dosDate(2021, 3, 4), dosTime(17, 0, 0), 0}},
        {"-16:00, the least offset", "UTC", noon, 0xC0, {dosDate(2021, 3, 5), dosTime(4, 0, 0), 0}},
        {"+0:15 across midnight and a month", "UTC", {dosDate(2021, 3, 1), dosTime(0, 10, 0), 0}, 0x81,
         {dosDate(2021, 2, 28), dosTime(23, 55, 0), 0}},
        {"the odd second and hundredths kept", "UTC", {dosDate(2021, 3, 4), dosTime(5, 6, 58), 157}, 0x81,
         {dosDate(2021, 3, 4), dosTime(4, 51, 58), 157}},
        {"shown in this machine's zone", "EST5", noon, 0x80, {dosDate(2021, 3, 4), dosTime(7, 0, 0), 0}},
        {"both zones", "EST5", noon, 0x88, {dosDate(2021, 3, 4), dosTime(5, 0, 0), 0}},
        {"no such month: as stored", "UTC", {dosDate(2021, 13, 4), dosTime(12, 0, 0), 0}, 0x88,
         {dosDate(2021, 13, 4), dosTime(12, 0, 0), 0}},
        {"February 30: as stored", "UTC", {dosDate(2021, 2, 30), dosTime(12, 0, 0), 0}, 0x88,
         {dosDate(2021, 2, 30), dosTime(12, 0, 0), 0}},
        {"10 ms part above 199: as stored", "UTC", {noon.date, noon.time, 200}, 0x88, {noon.date, noon.time, 200}},
        {"before 1980 in the local zone: as stored", "UTC", {dosDate(1980, 1, 1), dosTime(0, 30, 0), 0}, 0x84,
         {dosDate(1980, 1, 1), dosTime(0, 30, 0), 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The zone is set per case and restored at the end of each iteration.
        Zone zone(c.zone);
        const ExFatStamp got = ExFatLocalStamp(c.stored, c.offset);
        EXPECT_EQ(got.date, c.shown.date);
        EXPECT_EQ(got.time, c.shown.time);
        EXPECT_EQ(got.tenMs, c.shown.tenMs);
    }
}

}  // namespace
}  // namespace tw::fat::test
