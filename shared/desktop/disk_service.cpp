/*
 * Opens block devices this user may not open by asking udisks2 over the system bus for a
 * descriptor. OfferDiskServiceOpening first checks that the path is an ungranted block device,
 * refused to the user, with the service present. It then offers the opening and gets a read-only
 * descriptor through OpenThroughDiskService. It hands that descriptor to GrantDevice with a
 * closure that offers again and fetches a read-write descriptor when a writing command needs one.
 * Each exchange uses a fresh, separately named bus connection. The main window is disabled while a
 * call waits for the password.
 */
#include "shared/desktop/disk_service.h"

#include "platform/device_grants.h"
#include "platform/volume_problem.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QVariantMap>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
// The service waits for the user's password before it answers.
constexpr int kOpenTimeoutMs = 5 * 60 * 1000;

// A connection of its own to the system bus for one exchange (the address a test or a session
// sets in DBUS_SYSTEM_BUS_ADDRESS is read each time), closed when it goes.
class SystemBus {
public:
    // The counter gives each connection a name of its own, since connectToBus returns an existing
    // connection of the same name. Two live objects therefore never share, and never close, one
    // connection.
    SystemBus() : name_(QStringLiteral("tarnwick-disk-service-%1").arg(++count_)) {
        const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // An empty DBUS_SYSTEM_BUS_ADDRESS means the standard system bus.
        connection_ = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_)
                                        : QDBusConnection::connectToBus(QString::fromUtf8(address), name_);
    }
    ~SystemBus() { QDBusConnection::disconnectFromBus(name_); }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;
    QDBusConnection& operator*() { return connection_; }
    QDBusConnection* operator->() { return &connection_; }

private:
    static inline int count_ = 0;
    QString name_;
    // QDBusConnection has no default constructor, so an empty-named one stands here until the
    // constructor body assigns the real one.
    QDBusConnection connection_{QString()};
};

// The service's name for a block device: its kernel name with every character other than a
// letter, digit or "_" written as "_" and two hex digits ("dm-0" is "dm_2d0").
QString ObjectPathOf(const std::string& path) {
    // canonicalFilePath resolves links such as those under /dev/disk to the kernel node before the
    // last component is taken. For a path that does not exist it is empty, which leaves only the
    // prefix.
    const QString name = QFileInfo(QFileInfo(QString::fromStdString(path)).canonicalFilePath()).fileName();
    QString escaped;
    for (const char b : name.toUtf8()) {
        const uchar u = uchar(b);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_') escaped += QChar(u);
        else escaped += QStringLiteral("_%1").arg(uint(u), 2, 16, QChar('0'));
    }
    return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;
}

// The service's object of the device: asked of the service, or by its kernel name where the
// service cannot be asked (versions before 2.7.3).
QString DeviceObject(QDBusConnection& bus, const std::string& path) {
    QDBusMessage resolve = QDBusMessage::createMethodCall(kService, kManagerPath, QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                                          QStringLiteral("ResolveDevice"));
    QVariantMap spec;
    spec.insert(QStringLiteral("path"), QString::fromStdString(path));
    // ResolveDevice takes a device description map and an options map, here empty. Its reply is a
    // list of object paths.
    resolve << spec << QVariantMap();
    const QDBusMessage reply = bus.call(resolve);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const auto objects = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
        if (!objects.isEmpty()) return objects.first().path();
    }
    // An error reply, an empty reply or no matching object all fall back to the escaped kernel
    // name.
    return ObjectPathOf(path);
}

// True only for a block device whose read-only open fails for lack of permission. A missing path,
// a regular file, a successful open or any other error gives false. O_NONBLOCK keeps the probe
// from waiting on the device.
bool RefusedToUser(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // errno is still the open's, because nothing else runs on the failure path.
    return errno == EACCES || errno == EPERM;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

bool DiskServiceAvailable() {
    SystemBus bus;
    if (!bus->isConnected() || !bus->interface()) return false;
    if (bus->interface()->isServiceRegistered(kService)) return true;
    // A service that is not running but can be started on demand also counts as available.
    const QDBusReply<QStringList> startable = bus->interface()->activatableServiceNames();
    return startable.isValid() && startable.value().contains(kService);
}

int OpenThroughDiskService(const std::string& path, bool forWriting, std::string* error) {
    SystemBus bus;
    auto fail = [&](const QString& why) {
        // For example: udisks2 could not open "/dev/sdb": the system bus cannot be reached.
        if (error) *error = "udisks2 could not open " + Quoted(path) + ": " + why.toStdString();
        return -1;
    };
    if (!bus->isConnected()) return fail(QStringLiteral("the system bus cannot be reached."));
    QDBusMessage open =
        QDBusMessage::createMethodCall(kService, DeviceObject(*bus, path), kBlockInterface, QStringLiteral("OpenDevice"));
    open << QString::fromLatin1(forWriting ? "rw" : "r") << QVariantMap();
    const QDBusMessage reply = bus->call(open, QDBus::Block, kOpenTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Prefers the readable message over the error name and ends it with a period, so every
        // reason reads as a sentence.
        QString why = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        if (!why.endsWith('.')) why += '.';
        return fail(why);
    }
    if (reply.arguments().isEmpty() || !reply.arguments().first().canConvert<QDBusUnixFileDescriptor>())
        return fail(QStringLiteral("it handed back no descriptor."));
    const auto handed = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    // The descriptor is duplicated with close-on-exec because `handed` owns the original and
    // closes it when it goes. The copy is the one the caller keeps.
    const int fd = handed.isValid() ? ::fcntl(handed.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) return fail(QStringLiteral("it handed back no descriptor."));
    return fd;
}

bool OfferDiskServiceOpening(ui::UiPort& port, const std::string& path) {
    // The cheap checks run first. The bus is asked last, and only for a device this user is
    // refused.
    if (path.empty() || platform::IsGrantedDevice(path) || !RefusedToUser(path) || !DiskServiceAvailable()) return false;
    const auto chosen = port.offer("Permission Denied",
                                   "You may not open " + Quoted(path) +
                                       " (permission denied).\r\rThe system's disk service (udisks2) can open it for "
                                       "reading once you give the password it asks for.",
                                   {kOpenWithUdisks});
    if (!chosen) return false;
    // The window stays disabled only for the blocking call and is re-enabled whether or not it
    // succeeded.
    port.setMainWindowEnabled(false);
    std::string error;
    const int fd = OpenThroughDiskService(path, false, &error);
    port.setMainWindowEnabled(true);
    if (fd < 0) {
        port.error(error);
        return false;
    }
    // A writing command asks again: the service opens the device read-write only for it.
    platform::WriteOpener openForWriting = [&port, path](std::string* why) {
        // `port` is captured by reference and `path` by value, so the port must outlive every use
        // of this opener by the grant.
        const auto agreed = port.offer("Open for Writing",
                                       "Writing to " + Quoted(path) +
                                           " needs it opened for writing by the system's disk service (udisks2), which "
                                           "asks for the password again.",
                                       {kOpenForWritingWithUdisks});
        if (!agreed) {
            if (why) *why = "Permission denied opening the drive for writing. " + platform::DeviceAccessAdvice(path, EACCES, true);
            return -1;
        }
        port.setMainWindowEnabled(false);
        const int rw = OpenThroughDiskService(path, true, why);
        port.setMainWindowEnabled(true);
        return rw;
    };
    // The grant takes the read-only descriptor and the opener for later writing commands. A
    // refused grant is shown, and the device counts as not opened.
    if (!platform::GrantDevice(path, fd, std::move(openForWriting), &error)) {
        port.error(error);
        return false;
    }
    return true;
}

}  // namespace tw::desktop
