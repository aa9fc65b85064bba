// Checks of a file tree's columns shared by both windows' tests: every column named fits its
// contents and its heading, a double click on a heading's right edge fits the column, and a
// name cut short in its cell shows the full text as its tool tip.
#pragma once

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace tw::ui::test {

// The width the visible rows of a column need (QTreeView's own measure).
inline int ContentWidth(QTreeView* tree, int column) {
    return static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column);
}

inline void ExpectColumnsFit(QTreeView* tree, std::initializer_list<int> columns) {
    for (int c : columns) {
        const int needed = std::max(ContentWidth(tree, c), tree->header()->sectionSizeHint(c));
        EXPECT_GE(tree->columnWidth(c), needed) << "column " << c << " ("
                                                << tree->model()->headerData(c, Qt::Horizontal).toString().toStdString()
                                                << ") is cut";
    }
}

inline void DoubleClickHeadingEdge(QTreeView* tree, int column) {
    QHeaderView* h = tree->header();
    const QPoint edge(h->sectionViewportPosition(column) + h->sectionSize(column) - 1, h->height() / 2);
    QTest::mouseDClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
    QApplication::processEvents();
}

// The tool tip shown for the cell of `index` ("" when none is shown).
inline QString ToolTipOf(QTreeView* tree, const QModelIndex& index) {
    QToolTip::hideText();
    (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);  // the tip of an earlier cell may linger
    tree->scrollTo(index);
    const QRect cell = tree->visualRect(index);
    const QPoint at = cell.center();
    QHelpEvent event(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace tw::ui::test
