// The check both programs' tests make of each small dialog: shown, it has a close button but no
// minimize or maximize button, a fixed size, and room for its whole caption in the title bar.
#pragma once

#include "shared/ui/small_dialog.h"

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

namespace tw::ui::test {

inline void ExpectSmallDialog(QDialog* d) {
    d->show();
    QApplication::processEvents();
    const std::string title = d->windowTitle().toStdString();
    const Qt::WindowFlags f = d->windowFlags();
    EXPECT_TRUE(f & Qt::CustomizeWindowHint) << title << ": the title bar buttons are the window manager's choice";
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint) << title;
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint) << title;
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint) << title;
    EXPECT_EQ(d->minimumSize(), d->maximumSize()) << title << " can be resized";
    EXPECT_GE(d->width(), CaptionWidth(d, d->windowTitle())) << title << ": the caption is cut";
    EXPECT_GE(d->width(), d->minimumSizeHint().width()) << title;
    EXPECT_GE(d->height(), d->minimumSizeHint().height()) << title;
    d->hide();
}

}  // namespace tw::ui::test
