// Screenshots of the window tests, for a person to look at: $TARNWICK_SCREENSHOT_DIR (default
// /tmp/tarnwick-fat-shots).
#pragma once

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tw::fat::test {

inline QString ShotDir() {
    const char* env = std::getenv("TARNWICK_SCREENSHOT_DIR");
    const QString dir = env && *env ? QString::fromUtf8(env) : QStringLiteral("/tmp/tarnwick-fat-shots");
    QDir().mkpath(dir);
    return dir;
}

inline void Shot(QWidget* w, const char* name) {
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(ShotDir() + "/" + name + ".png")) << name;
}

}  // namespace tw::fat::test
