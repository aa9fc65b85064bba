// Numbers for the user: written with the user's locale digit grouping and no decimals
// ("40,015,953,920", "40.015.953.920", "40 015 953 920").
#pragma once

#include <QLocale>

#include <cstdint>
#include <string>

namespace tw::ui {

// `value` grouped as `locale` groups digits (the default locale: the user's), UTF-8. Locales
// that leave out the separator by default (the C locale) group all the same.
std::string GroupedNumber(std::int64_t value, QLocale locale = QLocale());

}  // namespace tw::ui
