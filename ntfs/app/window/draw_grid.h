// A single-column grid with a heading row, drawn on demand from a one-column item model: the
// four lower panels of the window. Rows have one fixed height, so a grid of hundreds of millions
// of rows (one per cluster of a large volume) opens and scrolls at once: nothing is laid out
// per row, and the scroll bar counts rows rather than pixels.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QPointer>

namespace tw::ntfs {

// Item data role of a row painted in parts: a QVariantList of [length (int), colour] pairs.
inline constexpr int kSegmentsRole = Qt::UserRole + 10;

class DrawGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit DrawGrid(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return model_; }
    int rowCount() const;
    // The current data row (0 = the first row under the heading), -1 for none.
    int currentRow() const { return current_; }
    // Sets the current row; emits currentRowChanged only when it changes. Out-of-range rows are
    // clamped; an empty model leaves -1.
    void setCurrentRow(int row);
    // `CenterGridRow`: scrolls so that the current row is in the middle when the rows allow.
    void centerCurrentRow();
    void scrollToRow(int row);
    int topRow() const;
    int visibleRows() const;
    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int h);
    void setColumnWidth(int w);
    int columnWidth() const { return columnWidth_; }
    // The map grid highlights its current row only while a cluster is picked.
    void setHighlightCurrent(bool on);
    bool highlightCurrent() const { return highlight_; }
    // The text of a visible row as painted (heading: -1), for tests and screenshots.
    QString rowText(int row) const;

signals:
    void currentRowChanged(int row);
    // A row picked with the mouse or the keyboard (after currentRowChanged).
    void rowActivatedByUser(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateScrollBars();
    void userMoveTo(int row);
    QPointer<QAbstractItemModel> model_;
    int current_ = -1;
    int rowHeight_ = 18;
    int columnWidth_ = 200;
    bool highlight_ = true;
};

}  // namespace tw::ntfs
