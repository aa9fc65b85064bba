// One running copy of a module per user: the first start listens on a local socket named after
// the module and the user; a later start tells it to come to the front and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

namespace tw::desktop {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `module`: "tarnwick-ntfs" or "tarnwick-fat".
    explicit SingleInstance(const QString& module, QObject* parent = nullptr);
    // True when another copy runs (it has been asked to raise its window): this one should end.
    bool anotherIsRunning();
    // The window to raise when a later start asks.
    void setWindow(QWidget* window) { window_ = window; }
    QString serverName() const { return name_; }

private:
    QString name_;
    QLocalServer* server_ = nullptr;
    QWidget* window_ = nullptr;
};

}  // namespace tw::desktop
