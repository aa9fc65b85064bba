/*
 * Formats an integer in the given locale, always with its group separators.
 */
#include "shared/ui/locale_number.h"

namespace tw::ui {

std::string GroupedNumber(std::int64_t value, QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(qlonglong(value)).toStdString();
}

}  // namespace tw::ui
