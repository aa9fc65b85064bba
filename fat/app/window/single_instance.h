// One running copy of the FAT module per user: the first start listens on a local socket named
// after the module and the user; a later start connects, asks the first to come to the front,
// and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tw::fat {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString key, QObject* parent = nullptr);
    // "tarnwick-fat-<uid>".
    static QString DefaultKey();
    // True when this is the only copy (it now listens); false when another copy answered and
    // was asked to show itself.
    bool claim();

signals:
    void activationRequested();

private:
    QString key_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tw::fat
