// One running copy of a module per user: the first start listens on a local socket in the user's
// runtime folder (private to the user); a later start hands it the images of its command line,
// asks it to come to the front, and ends.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QWidget;

namespace tw::desktop {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `module`: "tarnwick-ntfs" or "tarnwick-fat".
    explicit SingleInstance(const QString& module, QObject* parent = nullptr);
    // True when another copy runs: it has been given `images` (made absolute here, as the later
    // start's working folder means them) and asked to raise its window; this one should end.
    bool anotherIsRunning(const QStringList& images = {});
    // The window to raise when a later start asks.
    void setWindow(QWidget* window) { window_ = window; }
    // Opens the images a later start handed over. While a dialog or a command holds the window,
    // they wait until it is free again.
    void setOpenImages(std::function<void(const QStringList&)> open) { open_ = std::move(open); }
    QString serverName() const { return name_; }

private:
    void received(const QStringList& images);
    void deliverWhenFree();

    QString name_;
    QLocalServer* server_ = nullptr;
    QWidget* window_ = nullptr;
    std::function<void(const QStringList&)> open_;
    QStringList pending_;
};

// The socket's path: "<runtime folder>/<module>.socket".
QString SingleInstanceSocket(const QString& module);

}  // namespace tw::desktop
