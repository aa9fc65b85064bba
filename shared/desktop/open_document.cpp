/*
 * Starts xdg-open on a path with no shell between and turns each way it can fail into a sentence
 * for `failed`: a missing path, a missing xdg-open, a start that does not happen within five
 * seconds, or an error status within `watchMs`. The process owns itself: the finished handler
 * deletes it and reports only when the context is still alive and the watch has not run out.
 */
#include "shared/desktop/open_document.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace tw::desktop {

namespace {

// xdg-open's exit statuses, as its manual gives them.
QString ExitText(int code) {
    // Statuses 1 to 4 get their own sentence; any other non-zero status is given by number, so
    // status 9 reads "xdg-open ended with status 9."
    switch (code) {
    case 1: return QStringLiteral("xdg-open did not accept the request.");
    case 2: return QStringLiteral("xdg-open could not find the file.");
    case 3: return QStringLiteral("No web browser or other program for this kind of file was found.");
    case 4: return QStringLiteral("The program for this kind of file could not open it.");
    default: return QStringLiteral("xdg-open ended with status %1.").arg(code);
    }
}

}  // namespace

void OpenDocument(const QString& path, QObject* context, std::function<void(const QString& why)> failed, int watchMs) {
    if (!QFileInfo::exists(path)) {
        failed(QStringLiteral("\"%1\" does not exist.").arg(path));
        return;
    }
    // The search follows PATH and yields an empty string when no executable of that name is found.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        failed(QStringLiteral("No program to open it was found (xdg-open is not installed)."));
        return;
    }
    // The process lives on after a browser it waits for outlives the watch: it is parented to
    // nothing and deletes itself when it ends.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Shared so that the copy inside the handler keeps the timer alive after this function
    // returns.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QPointer<QObject> alive(context);
    QObject::connect(process, &QProcess::finished, process,
                     [process, started, alive, failed, watchMs](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // With watchMs 10000, an end after 12 seconds says nothing; the guarded
                         // pointer turns null once `context` is destroyed, which drops the report
                         // too.
                         if (!alive || started->elapsed() > watchMs) return;
                         if (status != QProcess::NormalExit) failed(QStringLiteral("xdg-open stopped unexpectedly."));
                         else if (code != 0) failed(ExitText(code));
                     });
    process->start();
    // Here `failed` runs at once, before OpenDocument returns, with Qt's reason for the failed
    // start.
    if (!process->waitForStarted(5000)) {
        const QString why = process->errorString();
        process->deleteLater();
        failed(QStringLiteral("xdg-open could not be started: %1.").arg(why));
    }
}

}  // namespace tw::desktop
