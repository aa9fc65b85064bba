/*
 * Builds the shared parts of the main windows: panel captions, status panels, list/panel splitters
 * and fixed-height tree rows. FirstHeight and GrowColumn are event filters that own their
 * behaviour once installed. FirstHeight applies the saved lower height at the splitter's first
 * real resize, then removes and deletes itself. GrowColumn widens one column whenever the viewport
 * is wider than the header. ApplyTreeFontSize expects the tree's delegate to be a
 * FixedRowHeightDelegate and writes the row height into it. FitColumnsToFont measures sample text
 * the way the style draws items.
 */
#include "shared/ui/window_parts.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QSplitter>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

namespace tw::ui {

QLabel* PanelCaption(const QString& text, QWidget* parent, int margin) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // A margin of 0 leaves the label's own default margin.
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
        // Waits for a non-zero height and exactly two panes; until then every event passes through
        // untouched.
        if (watched == splitter_ && event->type() == QEvent::Resize && splitter_->height() > 0 && splitter_->count() == 2) {
            // Example: height 400 with a 5-pixel handle gives 395 pixels. A saved 150 yields sizes
            // 245 and 150, while a saved 500 is clamped to 395 and leaves the upper pane 0.
            const int total = splitter_->height() - splitter_->handleWidth();
            const int lower = std::clamp(lower_, 0, std::max(total, 0));
            splitter_->setSizes({total - lower, lower});
            splitter_->removeEventFilter(this);
            // deleteLater, because the object is still inside its own eventFilter call.
            deleteLater();
        }
        // Returning false lets the splitter handle the resize as usual.
        return false;
    }

private:
    QSplitter* splitter_;
    int lower_;
};

// Gives the width a wider view gains to one column, so that long names show in full.
class GrowColumn : public QObject {
public:
    GrowColumn(QTreeView* view, int column) : QObject(view), view_(view), column_(column) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_->viewport() && event->type() == QEvent::Resize) {
            QHeaderView* h = view_->header();
            // Example: an 800-pixel viewport with columns summing to 700 adds 100 to the column. A
            // narrower view removes nothing.
            const int spare = view_->viewport()->width() - h->length();
            if (spare > 0 && column_ < h->count()) h->resizeSection(column_, h->sectionSize(column_) + spare);
        }
        return false;
    }

private:
    QTreeView* view_;
    int column_;
};

}  // namespace

void GrowColumnWithView(QTreeView* view, int column) {
    view->viewport()->installEventFilter(new GrowColumn(view, column));
}

void SplitListAndPanels(QSplitter* splitter, int lowerHeight) {
    // Equal stretch factors: Qt then shares a change of height in proportion to the panes' sizes.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    // Until the real height is known the panes start at a 3:1 ratio; with lowerHeight 0 the sizes
    // are 3 and 0.
    splitter->setSizes({std::max(lowerHeight, 1) * 3, lowerHeight});
    splitter->installEventFilter(new FirstHeight(splitter, lowerHeight));
}

void KeepPanelRows(QWidget* panel, int rowHeight, int rows, int gridsAbove, int labelLines) {
    const int label = panel->fontMetrics().height() + 6;
    // Example: rowHeight 18, rows 4, gridsAbove 2, labelLines 3 and a 16-pixel font give a
    // 22-pixel label and 2*5*18 + 3*22 + 8 = 254.
    panel->setMinimumHeight(gridsAbove * (rows + 1) * rowHeight + labelLines * label + 8);
}

bool FixedRowHeightDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    // Events other than tool tips, or those without a view, get the base delegate's handling.
    if (event->type() != QEvent::ToolTip || !view) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = index.data(Qt::ToolTipRole).toString();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyle* style = view->style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // The text counts as cut when it is wider than the text rectangle minus the focus-frame margin
    // on both sides.
    const bool cut = opt.fontMetrics.horizontalAdvance(opt.text) > text.width() - 2 * margin;
    if (tip.isEmpty() || !cut) {
        QToolTip::hideText();
        event->ignore();
        // Returning true while ignoring the event stops the base class from showing its own tip
        // for a fully visible cell.
        return true;
    }
    // Passing the cell rectangle hides the tip once the mouse leaves that cell.
    QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
    return true;
}

int ApplyTreeFontSize(QTreeView* tree, int pointSize) {
    QFont f = tree->font();
    f.setPointSize(pointSize);
    tree->setFont(f);
    tree->header()->setFont(f);
    const QFontMetrics fm(f);
    // Example: point size 9 gives a 20-pixel row unless the font's height plus 2 is larger.
    const int rowHeight = std::max(2 * pointSize + 2, fm.height() + 2);
    // The tree's delegate must be a FixedRowHeightDelegate for this cast.
    static_cast<FixedRowHeightDelegate*>(tree->itemDelegate())->height = rowHeight;
    tree->header()->setFixedHeight(std::max(2 * pointSize + 4, fm.height() + 6));
    // Relayout so every row asks the delegate's sizeHint again with the new height.
    tree->doItemsLayout();
    return rowHeight;
}

void FitColumnsToFont(QTreeView* tree, std::initializer_list<std::pair<int, const char*>> samples) {
    for (const auto& [column, sample] : samples) {
        // As the items are drawn: the text with the style's margins, in the view's font.
        QStyleOptionViewItem opt;
        opt.initFrom(tree);
        opt.font = tree->font();
        opt.fontMetrics = QFontMetrics(opt.font);
        opt.features = QStyleOptionViewItem::HasDisplay;
        opt.text = QString::fromLatin1(sample);
        // The width includes the style's item margins, not only the text.
        const int text = tree->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), tree).width();
        const int needed = std::max(text, tree->header()->sectionSizeHint(column));
        // Only widens; a column already wide enough keeps its width.
        if (tree->columnWidth(column) < needed) tree->setColumnWidth(column, needed);
    }
}

}  // namespace tw::ui
