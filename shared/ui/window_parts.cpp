#include "shared/ui/window_parts.h"

#include <QEvent>
#include <QSplitter>

#include <algorithm>

namespace tw::ui {

QLabel* PanelCaption(const QString& text, QWidget* parent, int margin) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameStyle(QFrame::Panel | QFrame::Raised);
    if (margin) l->setMargin(margin);
    return l;
}

QLabel* StatusPanel(QWidget* parent, Qt::Alignment align, int width) {
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(align);
    if (width) l->setFixedWidth(width);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

namespace {

// Sets the lower pane's height at the splitter's first resize to a real height, then goes.
class FirstHeight : public QObject {
public:
    FirstHeight(QSplitter* splitter, int lower) : QObject(splitter), splitter_(splitter), lower_(lower) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == splitter_ && event->type() == QEvent::Resize && splitter_->height() > 0 && splitter_->count() == 2) {
            const int total = splitter_->height() - splitter_->handleWidth();
            const int lower = std::clamp(lower_, 0, std::max(total, 0));
            splitter_->setSizes({total - lower, lower});
            splitter_->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QSplitter* splitter_;
    int lower_;
};

}  // namespace

void SplitListAndPanels(QSplitter* splitter, int lowerHeight) {
    // Equal stretch factors: Qt then shares a change of height in proportion to the panes' sizes.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({std::max(lowerHeight, 1) * 3, lowerHeight});
    splitter->installEventFilter(new FirstHeight(splitter, lowerHeight));
}

}  // namespace tw::ui
