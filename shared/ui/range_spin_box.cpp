/*
 * Number fields whose spin-box range runs from the valid minimum up to INT_MAX, so digits typed
 * beyond the valid maximum are kept as typed. The arrows, the step keys and the step buttons stay
 * inside the valid range. OK asks valid() or rangeProblem() for the message.
 */
#include "shared/ui/range_spin_box.h"

#include <QAbstractSpinBox>

#include <algorithm>
#include <climits>

namespace tw::ui {

namespace {
// Limits outside int are cut to its bounds, so a high of 5000000000 becomes INT_MAX.
int ToInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }
}  // namespace

RangeSpinBox::RangeSpinBox(QWidget* parent, const char* objectName, std::int64_t low, std::int64_t high)
    : QSpinBox(parent) {
    setObjectName(QString::fromLatin1(objectName));
    setKeyboardTracking(false);
    setValidRange(low, high);
}

void RangeSpinBox::setValidRange(std::int64_t low, std::int64_t high) {
    low_ = ToInt(low);
    // The maximum never falls below the minimum: low 10 and high 3 give the range 10 to 10.
    high_ = std::max(low_, ToInt(high));
    // The spin box's own top is INT_MAX, not high_, so it never refuses a keystroke that
    // overshoots.
    setRange(low_, INT_MAX);
}

std::string RangeSpinBox::rangeProblem(const std::string& label) const {
    if (valid()) return {};
    return label + " must be between " + std::to_string(low_) + " and " + std::to_string(high_) + ".";
}

void RangeSpinBox::stepBy(int steps) {
    // The sum is taken in 64 bits so that stepping up from INT_MAX cannot overflow before the
    // clamp.
    const std::int64_t to = std::clamp<std::int64_t>(std::int64_t{value()} + steps, low_, high_);
    setValue(static_cast<int>(to));
    selectAll();
}

QAbstractSpinBox::StepEnabled RangeSpinBox::stepEnabled() const {
    StepEnabled e = StepNone;
    if (value() > low_) e |= StepDownEnabled;
    if (value() < high_) e |= StepUpEnabled;
    return e;
}

void CommitTypedNumbers(QWidget* dialog) {
    for (QAbstractSpinBox* s : dialog->findChildren<QAbstractSpinBox*>()) s->interpretText();
}

}  // namespace tw::ui
