// The title of a shown window as the X server holds it for the window manager (_NET_WM_NAME and
// WM_NAME, read with xprop), for tests that run on a virtual X display.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tw::desktop::test {

// The value of one text property of the window, or "<missing>".
inline QString XProperty(QWidget* w, const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()), QString::fromLatin1(property)});
    if (!xprop.waitForFinished(10000)) return QStringLiteral("<xprop did not answer>");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= \"(.*)\"$")).match(out);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<missing> ") + out;
}

// Both title properties of a window; the window is shown and exposed first.
inline void ExpectXTitle(QWidget* w, const QString& title) {
    if (!w->isVisible()) w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w)) << title.toStdString();
    EXPECT_EQ(XProperty(w, "_NET_WM_NAME").toStdString(), title.toStdString());
    EXPECT_EQ(XProperty(w, "WM_NAME").toStdString(), title.toStdString());
}

// The tests' main: only on X11, where the title is what a window manager shows.
inline void RequireX11(const char* program) {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
        std::fprintf(stderr, "%s: runs on an X display only (QT_QPA_PLATFORM=xcb, see scripts/xvfb-test.sh)\n", program);
        std::exit(1);
    }
}

}  // namespace tw::desktop::test
