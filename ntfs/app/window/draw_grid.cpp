/*
 * Paints a one-column item model as a list of fixed-height rows under a heading row, with a
 * current row that the mouse and keys move. The vertical scroll bar's value is the index of the
 * top data row, so `updateScrollBars` must run whenever the row count, row height or viewport size
 * changes; `setModel`, the size setters and `resizeEvent` each call it. `paintEvent` asks the
 * model only for the rows in view, colouring each from `kSegmentsRole`, `Qt::ForegroundRole` or
 * the palette. User moves go through `userMoveTo`, which sets the row, scrolls to it and then
 * emits `rowActivatedByUser`.
 */
#include "ntfs/app/window/draw_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace tw::ntfs {

DrawGrid::DrawGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Painting reads both offsets straight from the scroll bars, so a repaint on every value
    // change is what makes scrolling show.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

void DrawGrid::setModel(QAbstractItemModel* model) {
    // Drops every connection from the previous model to this widget, so its resets and changes no
    // longer reach this grid.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    auto reset = [this] {
        // Only lowers the current row, and emits nothing. For example, current 50 with a reset to
        // 10 rows gives 9; an empty model gives -1; -1 stays -1.
        current_ = std::min(current_, rowCount() - 1);
        updateScrollBars();
        viewport()->update();
    };
    if (model_) {
        connect(model_, &QAbstractItemModel::modelReset, this, reset);
        connect(model_, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
        connect(model_, &QAbstractItemModel::headerDataChanged, viewport(), qOverload<>(&QWidget::update));
        connect(model_, &QAbstractItemModel::layoutChanged, this, reset);
    }
    // Run once at once, so the clamp and the scroll range match the new model, or no model, before
    // any signal arrives.
    reset();
}

int DrawGrid::rowCount() const { return model_ ? model_->rowCount() : 0; }

void DrawGrid::setRowHeight(int h) {
    // The floor also keeps the divisions in `visibleRows` and `mousePressEvent` away from zero.
    rowHeight_ = std::max(h, 4);
    updateScrollBars();
    viewport()->update();
}

void DrawGrid::setColumnWidth(int w) {
    columnWidth_ = std::max(w, 10);
    updateScrollBars();
    viewport()->update();
}

void DrawGrid::setHighlightCurrent(bool on) {
    highlight_ = on;
    viewport()->update();
}

// Whole rows that fit, less one for the heading, never below 1. For example, 200 px at 18 px gives
// 11 rows, so 10 data rows.
int DrawGrid::visibleRows() const { return std::max(1, viewport()->height() / rowHeight_ - 1); }

int DrawGrid::topRow() const { return verticalScrollBar()->value(); }

void DrawGrid::updateScrollBars() {
    const int rows = rowCount();
    // The range counts rows: its maximum is the top row that ends a full page on the last row. For
    // example, 100 rows with 10 visible gives 0..90; fewer rows than a page gives 0..0.
    verticalScrollBar()->setRange(0, std::max(0, rows - visibleRows()));
    verticalScrollBar()->setPageStep(visibleRows());
    verticalScrollBar()->setSingleStep(1);
    // The horizontal range counts pixels: how far the fixed column width overhangs the viewport,
    // zero when it fits.
    horizontalScrollBar()->setRange(0, std::max(0, columnWidth_ - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void DrawGrid::setCurrentRow(int row) {
    const int rows = rowCount();
    // For example, row 500 of 100 rows becomes 99 and row -2 becomes 0; any row of an empty model
    // becomes -1.
    row = rows == 0 ? -1 : std::clamp(row, 0, rows - 1);
    if (row == current_) return;
    current_ = row;
    viewport()->update();
    emit currentRowChanged(row);
}

void DrawGrid::scrollToRow(int row) {
    // Scrolls as little as possible. A row above the view becomes the top row; a row below the
    // last full row becomes the bottom one. For example, top 0 and 10 visible with row 15 gives
    // top 6.
    if (row < topRow()) verticalScrollBar()->setValue(row);
    else if (row >= topRow() + visibleRows()) verticalScrollBar()->setValue(row - visibleRows() + 1);
}

void DrawGrid::centerCurrentRow() {
    if (current_ < 0) return;
    const int v = visibleRows();
    // For example, current 50 with 10 visible gives top 45. With only 52 rows, 45 + 10 runs past
    // the end, so the scroll bar's maximum (42) is used and the last page stays full.
    const int top = std::max(0, current_ - v / 2);
    if (top + v <= rowCount()) verticalScrollBar()->setValue(top);
    else verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

QString DrawGrid::rowText(int row) const {
    if (!model_) return {};
    if (row < 0) return model_->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    if (row >= rowCount()) return {};
    return model_->data(model_->index(row, 0), Qt::DisplayRole).toString();
}

void DrawGrid::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QFontMetrics fm(font());
    // Rows fill at least the viewport's width, or the whole column when it is wider, so the
    // selection band spans what is visible.
    const int w = std::max(columnWidth_, viewport()->width());
    // Text moves left with the horizontal bar. The heading's background is drawn at the viewport's
    // width and does not move.
    const int x0 = -horizontalScrollBar()->value();
    // Centres the font's height in a row. For example, row 18, font height 14 and ascent 11 give a
    // baseline of 2 + 11 = 13.
    const int baseline = (rowHeight_ - fm.height()) / 2 + fm.ascent();
    // Heading row.
    QStyleOptionHeader header;
    header.initFrom(this);
    header.rect = QRect(0, 0, viewport()->width(), rowHeight_);
    style()->drawControl(QStyle::CE_HeaderSection, &header, &p, this);
    p.setPen(palette().color(QPalette::ButtonText));
    // The heading is the model's horizontal header section 0. It is drawn even without a model, as
    // empty text.
    p.drawText(x0 + 3, baseline, rowText(-1));
    if (!model_) return;
    const int rows = rowCount();
    const int top = topRow();
    const bool focused = hasFocus();
    // One row more than `visibleRows` is painted, so a part-visible row at the bottom shows too.
    // Data row i sits one row below the heading.
    for (int i = 0; i <= visibleRows() && top + i < rows; ++i) {
        const int row = top + i;
        const QRect rect(0, (i + 1) * rowHeight_, w, rowHeight_);
        const QModelIndex idx = model_->index(row, 0);
        const QString text = model_->data(idx, Qt::DisplayRole).toString();
        // The placeholder row of an empty grid shows nothing, not even the selection.
        const bool selected = row == current_ && highlight_ && !text.isEmpty();
        if (selected) {
            // Without focus the band uses the button colour, so the current row stays visible.
            p.fillRect(rect, focused ? palette().color(QPalette::Highlight) : palette().color(QPalette::Button));
        }
        const int y = rect.top() + baseline;
        if (selected) {
            p.setPen(focused ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::WindowText));
            p.drawText(x0 + 3, y, text);
            // A selected row is drawn in one colour, whatever its segments or foreground say.
            continue;
        }
        // Each [length, colour] pair paints the next `length` characters of the display text in
        // that colour, moving right by their painted width. For example, [[4, red], [3, blue]] on
        // "ABCDEFG" paints "ABCD" red, then "EFG" blue. Text beyond the sum of the lengths is not
        // drawn.
        const QVariant segments = model_->data(idx, kSegmentsRole);
        if (segments.isValid()) {
            int pos = 0;
            int x = x0 + 3;
            for (const QVariant& v : segments.toList()) {
                const QVariantList seg = v.toList();
                // A pair without a length reads as 0 and paints nothing.
                const int len = seg.value(0).toInt();
                const QString part = text.mid(pos, len);
                p.setPen(seg.value(1).value<QColor>());
                p.drawText(x, y, part);
                x += fm.horizontalAdvance(part);
                pos += len;
            }
            continue;
        }
        const QVariant fg = model_->data(idx, Qt::ForegroundRole);
        // Without a foreground role, the palette's text colour is used.
        p.setPen(fg.isValid() ? fg.value<QColor>() : palette().color(QPalette::Text));
        p.drawText(x0 + 3, y, text);
    }
}

void DrawGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The base class handles the resize first; then the page size and both ranges follow the new
    // viewport.
    updateScrollBars();
}

void DrawGrid::userMoveTo(int row) {
    const int before = current_;
    setCurrentRow(row);
    // Scrolls to the clamped row, not the one asked for.
    scrollToRow(current_);
    // Clicking or keying onto the row that is already current emits nothing.
    if (current_ != before) emit rowActivatedByUser(current_);
}

void DrawGrid::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // Band 0 is the heading and is ignored, as are clicks below the last row. For example, y = 40
    // with 18 px rows gives band 2, which is data row topRow() + 1.
    const int i = event->position().toPoint().y() / rowHeight_;
    if (i >= 1 && topRow() + i - 1 < rowCount()) userMoveTo(topRow() + i - 1);
}

void DrawGrid::keyPressEvent(QKeyEvent* event) {
    const int rows = rowCount();
    // With no rows, every key goes to the base class.
    if (rows == 0) return QAbstractScrollArea::keyPressEvent(event);
    const bool plain = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    switch (event->key()) {
        // With no current row (-1), Up clamps -2 to 0 and Down gives 0, so either key picks the
        // first row.
        case Qt::Key_Up: userMoveTo(current_ - 1); break;
        case Qt::Key_Down: userMoveTo(current_ + 1); break;
        // Page keys move by one page of rows, clamped to the ends.
        case Qt::Key_PageUp: userMoveTo(current_ - visibleRows()); break;
        case Qt::Key_PageDown: userMoveTo(current_ + visibleRows()); break;
        case Qt::Key_Home:
            // Home and End with Shift, Ctrl or Alt are left to the base class.
            if (!plain) return QAbstractScrollArea::keyPressEvent(event);
            userMoveTo(0);
            break;
        case Qt::Key_End:
            if (!plain) return QAbstractScrollArea::keyPressEvent(event);
            userMoveTo(rows - 1);
            break;
        default: return QAbstractScrollArea::keyPressEvent(event);
    }
    event->accept();
}

void DrawGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The selected row's colours depend on `hasFocus`, so focus changes repaint.
    viewport()->update();
}

void DrawGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void DrawGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A font change alters the metrics that `paintEvent` uses for the baseline and segment widths.
    if (event->type() == QEvent::FontChange) {
        updateScrollBars();
        viewport()->update();
    }
}

}  // namespace tw::ntfs
