#include "shared/ui/small_dialog.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace tw::ui {

namespace {

// Fixes the size when the dialog is shown, and again when its contents change while it is shown
// (a layout of its own that fixed the size would leave the caption out).
class FixOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* d = static_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show || (event->type() == QEvent::LayoutRequest && d->isVisible())) {
            if (d->layout() && d->layout()->sizeConstraint() == QLayout::SetFixedSize)
                d->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
            fix(d);
        }
        return false;
    }

private:
    void fix(QDialog* d) {
        // The dialog's own minimum is kept; the fixed size of an earlier showing must not hold
        // new contents back.
        if (!own_) own_ = d->minimumSize();
        d->setMinimumSize(*own_);
        d->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        const QSize hint = d->sizeHint().expandedTo(d->minimumSizeHint()).expandedTo(*own_);
        d->setFixedSize(std::max(hint.width(), CaptionWidth(d, d->windowTitle())), hint.height());
    }
    std::optional<QSize> own_;
};

class SelectOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            // After the mouse press that brought the focus has placed the cursor.
            QPointer<QLineEdit> edit(static_cast<QLineEdit*>(watched));
            QTimer::singleShot(0, edit, [edit] {
                if (edit && edit->hasFocus()) edit->selectAll();
            });
        }
        return false;
    }
};

}  // namespace

void MakeSmallDialog(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    dialog->setSizeGripEnabled(false);
    dialog->installEventFilter(new FixOnShow(dialog));
}

int CaptionWidth(const QWidget* widget, const QString& caption) {
    QFont bold = widget->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The window icon and the close button, each about a line high, and the frame's margins.
    return fm.horizontalAdvance(caption) + 3 * fm.height() + 48;
}

void SelectAllOnFocus(QLineEdit* edit) { edit->installEventFilter(new SelectOnFocus(edit)); }

}  // namespace tw::ui
