// exFAT time stamps: a FAT date and time word pair in the writer's local time, a 10 ms part
// (0..199, carrying the odd second), and an offset from UTC in quarter hours (bit 7 set when the
// writer recorded one). FAT times carry no zone and are shown as stored; an exFAT stamp with an
// offset names one instant, which is shown in this machine's time zone, as NTFS times are, so
// that two stamps written in different zones order and compare as the moments they were.
#pragma once

#include <cstdint>

namespace tw::fat {

struct ExFatStamp {
    std::uint16_t date = 0, time = 0;
    std::uint8_t tenMs = 0;  // 0..199 when sound
};

// The stamp in the local time zone. A stamp without an offset, one that is not a real date and
// time, and one whose local time falls outside the FAT date range (1980..2107) come back as stored.
ExFatStamp ExFatLocalStamp(ExFatStamp stored, std::uint8_t utcOffset);

}  // namespace tw::fat
