#include "shared/ui/window_parts.h"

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

}  // namespace tw::ui
