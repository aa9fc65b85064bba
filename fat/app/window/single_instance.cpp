/*
 * Keeps one copy running per key by probing a local socket first. If the probe connects, another
 * copy is running: it is sent a raise line and this copy reports false. If nobody answers, any
 * stale socket file is removed, and this copy listens with user-only access and turns each
 * incoming connection into activationRequested.
 */
#include "fat/app/window/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace tw::fat {

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent), key_(std::move(key)) {}

QString SingleInstance::DefaultKey() { return QStringLiteral("tarnwick-fat-%1").arg(::getuid()); }

bool SingleInstance::claim() {
    {
        QLocalSocket probe;
        probe.connectToServer(key_);
        // Each wait is bounded at 500 ms. The listener below never reads the written line; the
        // connection alone triggers activation.
        if (probe.waitForConnected(500)) {
            probe.write("raise\n");
            probe.waitForBytesWritten(500);
            probe.disconnectFromServer();
            return false;
        }
    }
    // Nobody answered: a socket file left by a crashed copy is stale.
    QLocalServer::removeServer(key_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(key_)) return true;  // cannot listen: run anyway, unguarded
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            emit activationRequested();
        }
    });
    return true;
}

}  // namespace tw::fat
