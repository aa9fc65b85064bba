// The number fields of the cluster (and sector) range dialogs of both programs.
//
// A field takes what the user types, digit by digit, without touching the other fields: they are
// brought in line (first, last, count, byte limit) only when the user presses Enter or leaves the
// field. Linking them on every keystroke let a half-typed last cluster ("1" of "14010") rewrite
// the first one, and a wipe then ran over a range nobody chose.
//
// A number beyond the field's valid maximum is kept as typed instead of being cut to fewer digits
// (the spin box's own range would refuse the last keystroke): the field reports it and OK names
// the valid range and keeps the dialog open.
#pragma once

#include <QSpinBox>

#include <cstdint>
#include <string>

class QWidget;

namespace tw::ui {

class RangeSpinBox : public QSpinBox {
    Q_OBJECT
public:
    RangeSpinBox(QWidget* parent, const char* objectName, std::int64_t low, std::int64_t high);
    // The values OK accepts (the field itself takes any number from `low` up to INT_MAX).
    void setValidRange(std::int64_t low, std::int64_t high);
    int validMinimum() const { return low_; }
    int validMaximum() const { return high_; }
    bool valid() const { return value() >= low_ && value() <= high_; }
    // "First cluster must be between 2 and 16344." when the value is outside; empty otherwise.
    std::string rangeProblem(const std::string& label) const;
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;

private:
    int low_ = 0, high_ = 0;
};

// Takes the numbers being typed in `dialog`'s spin boxes, as leaving them would (before OK
// reads them: a click on OK need not take the focus first).
void CommitTypedNumbers(QWidget* dialog);

}  // namespace tw::ui
