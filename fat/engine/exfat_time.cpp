/*
 * Converts an exFAT stamp that carries a UTC offset into this machine's local time. The stored
 * date and time words are unpacked and checked, then turned into seconds since 1970 as if they
 * were UTC. The offset is removed to get the instant, and the result is repacked from localtime_r.
 * Any stamp that cannot be converted or repacked is returned unchanged.
 */
#include "fat/engine/exfat_time.h"

#include <ctime>

namespace tw::fat {
namespace {

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so that the leap day falls last; January and February count as
    // the previous year. Tracing 1970-01-01 through the steps gives y=1969, era=4, yoe=369,
    // doy=306 and doe=135080, so the result is 584388+135080-719468=0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned daysInMonth(unsigned y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

ExFatStamp ExFatLocalStamp(ExFatStamp s, std::uint8_t utcOffset) {
    if ((utcOffset & 0x80) == 0) return s;
    // Seven-bit two's complement: -64..63 quarter hours.
    const int quarters = (utcOffset & 0x40) ? static_cast<int>(utcOffset & 0x7F) - 128 : utcOffset & 0x3F;
    const unsigned year = 1980u + (s.date >> 9), month = (s.date >> 5) & 15u, day = s.date & 31u;
    const unsigned hour = s.time >> 11, minute = (s.time >> 5) & 63u, second = (s.time & 31u) * 2u;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59 || s.tenMs > 199)
        return s;
    // tenMs/100 adds the odd second; the hundredths left over are carried back into tenMs below.
    const std::int64_t local = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second + s.tenMs / 100;
    // The stored time is the writer's local time, so subtracting offset*900 s yields UTC. For
    // example, 12:00 with +8 quarters (UTC+2) becomes 10:00 UTC.
    const auto instant = static_cast<std::time_t>(local - std::int64_t{quarters} * 900);
    std::tm tm{};
    // A year outside 1980..2107 does not fit the seven-bit year field of the date word.
    if (!localtime_r(&instant, &tm) || tm.tm_year + 1900 < 1980 || tm.tm_year + 1900 > 2107) return s;
    const unsigned sec = tm.tm_sec > 59 ? 59u : static_cast<unsigned>(tm.tm_sec);  // no leap second in a FAT word
    ExFatStamp out;
    out.date = static_cast<std::uint16_t>(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    out.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
    // sec%2 restores the odd second, which puts the value back into the 0..199 range.
    out.tenMs = static_cast<std::uint8_t>((sec % 2) * 100 + s.tenMs % 100);
    return out;
}

}  // namespace tw::fat
