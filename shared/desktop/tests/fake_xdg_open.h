// A stand-in for the desktop's xdg-open, first on PATH for the life of the object: it writes the
// arguments it was given to a file, one a line, and ends with the status asked for. Without a
// status, PATH holds no xdg-open at all (a desktop without one).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace tw::desktop::test {

class FakeXdgOpen {
public:
    explicit FakeXdgOpen(std::optional<int> exitCode) : oldPath_(qgetenv("PATH")) {
        if (exitCode) {
            QFile script(dir_.filePath(QStringLiteral("xdg-open")));
            script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile().toUtf8() +
                         "'\nexit " + QByteArray::number(*exitCode) + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("PATH", dir_.path().toUtf8() + ":" + oldPath_);
        } else {
            qputenv("PATH", dir_.path().toUtf8());
        }
    }
    ~FakeXdgOpen() { qputenv("PATH", oldPath_); }
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    QString argsFile() const { return dir_.filePath(QStringLiteral("args")); }
    // The arguments of the last run ("" when it did not run).
    QString args() const {
        QFile f(argsFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

}  // namespace tw::desktop::test
