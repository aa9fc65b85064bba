// Small pieces both main windows are built from: raised panel captions, sunken status panels and
// the tree rows of one fixed height.
#pragma once

#include <QLabel>
#include <QStyledItemDelegate>

namespace tw::ui {

// A raised, centred caption over a panel ("Cluster Chain").
QLabel* PanelCaption(const QString& text, QWidget* parent, int margin = 0);

// A sunken status panel; `width` 0 lets it grow.
QLabel* StatusPanel(QWidget* parent, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, int width = 0);

// Every row of a tree the same height (the font size setting's), set by the window.
class FixedRowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int height = 18;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height);
        return s;
    }
};

}  // namespace tw::ui
