#include "shared/desktop/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

namespace tw::desktop {

namespace {
// One request per line: "open\t<absolute path>" for each image, then "raise".
constexpr char kOpen[] = "open\t";
constexpr char kRaise[] = "raise";
constexpr int kRetryMs = 300;
}  // namespace

QString SingleInstanceSocket(const QString& module) {
    // Qt makes the runtime folder (XDG_RUNTIME_DIR, or a private folder below /tmp) with mode 0700,
    // so no other user can reach the socket.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + QLatin1Char('/') + module + QStringLiteral(".socket");
}

SingleInstance::SingleInstance(const QString& module, QObject* parent)
    : QObject(parent), name_(SingleInstanceSocket(module)) {}

bool SingleInstance::anotherIsRunning(const QStringList& images) {
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
        QByteArray request;
        for (const QString& image : images)
            request += kOpen + QFileInfo(image).absoluteFilePath().toUtf8() + '\n';
        request += QByteArray(kRaise) + '\n';
        probe.write(request);
        probe.waitForBytesWritten(2000);
        probe.disconnectFromServer();
        if (probe.state() != QLocalSocket::UnconnectedState) probe.waitForDisconnected(2000);
        return true;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left behind by a copy that crashed: nobody answered, so it is stale.
        QLocalServer::removeServer(name_);
        server_->listen(name_);
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            auto images = std::make_shared<QStringList>();
            auto readLines = [this, s, images] {
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine().chopped(1);
                    if (line.startsWith(kOpen)) images->append(QString::fromUtf8(line.mid(int(sizeof kOpen) - 1)));
                    else if (line == kRaise) received(std::exchange(*images, {}));
                }
            };
            connect(s, &QLocalSocket::readyRead, this, readLines);
            connect(s, &QLocalSocket::disconnected, this, [s, readLines] {
                readLines();
                s->deleteLater();
            });
            readLines();
        }
    });
    return false;
}

void SingleInstance::received(const QStringList& images) {
    if (window_) {
        window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    pending_ += images;
    deliverWhenFree();
}

void SingleInstance::deliverWhenFree() {
    if (pending_.isEmpty() || !open_) return;
    // A load must not start under a running command or an open dialog.
    if (QApplication::activeModalWidget() || (window_ && !window_->isEnabled())) {
        QTimer::singleShot(kRetryMs, this, [this] { deliverWhenFree(); });
        return;
    }
    open_(std::exchange(pending_, {}));
}

}  // namespace tw::desktop
