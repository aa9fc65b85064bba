#include "shared/desktop/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <unistd.h>

namespace tw::desktop {

SingleInstance::SingleInstance(const QString& module, QObject* parent)
    : QObject(parent), name_(QString("%1-%2").arg(module).arg(::getuid())) {}

bool SingleInstance::anotherIsRunning() {
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
        probe.write("raise\n");
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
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
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (window_) {
                window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
                window_->show();
                window_->raise();
                window_->activateWindow();
            }
        }
    });
    return false;
}

}  // namespace tw::desktop
