// Small pieces both main windows are built from: raised panel captions, sunken status panels and
// the tree rows of one fixed height.
#pragma once

#include <QLabel>
#include <QStyledItemDelegate>

#include <initializer_list>
#include <utility>

class QSplitter;
class QTreeView;

namespace tw::ui {

// A raised, centred caption over a panel ("Cluster Chain").
QLabel* PanelCaption(const QString& text, QWidget* parent, int margin = 0);

// A sunken status panel; `width` 0 lets it grow.
QLabel* StatusPanel(QWidget* parent, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, int width = 0);

// The splitter between a window's list and its lower panels: both panes take a share of the
// height the window gains or loses, and the lower pane starts at `lowerHeight` (the saved one)
// once the splitter has its first real height.
void SplitListAndPanels(QSplitter* splitter, int lowerHeight);
// The column (the name) takes the width the view gains when the window grows past its columns.
void GrowColumnWithView(QTreeView* view, int column);
// Keeps the lower panels tall enough for `rows` grid rows of `rowHeight` (a header row included
// once per grid of `gridsAbove` stacked grids) and `labelLines` lines of labels around them, so
// that a large font does not leave a panel with one visible row.
void KeepPanelRows(QWidget* panel, int rowHeight, int rows, int gridsAbove, int labelLines);

// Every row of a tree the same height (the font size setting's), set by the window. A cell whose
// text is cut short shows its tool tip (the models give a name's full path); a cell that shows
// its whole text shows none.
class FixedRowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int height = 18;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height);
        return s;
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// Gives `tree` and its heading the font size `pointSize`: rows 2s + 2 and the heading 2s + 4 pixels
// high as designed, but never less than the text needs on this screen. `tree` draws its items
// through a FixedRowHeightDelegate. Returns the row height.
int ApplyTreeFontSize(QTreeView* tree, int pointSize);

// Widens the columns of `tree` that are too narrow, at its font, for their widest text (the
// `samples`: column and text) or for their heading. Other widths stay.
void FitColumnsToFont(QTreeView* tree, std::initializer_list<std::pair<int, const char*>> samples);

}  // namespace tw::ui
