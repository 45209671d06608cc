/*
 * Opens a block device read-only through UDisks over the system bus, so the desktop's
 * authorisation can grant access, and returns a new file descriptor or -1 on any failure. The
 * device path is first mapped to the UDisks object path of its block device.
 */
#include "udisks_broker.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QFileInfo>
#include <QString>

namespace kvl::app {

QString udisks_block_path(const std::string& device) {
    // Symlinks such as by-id names are resolved to the real device; an unresolvable path uses its
    // own file name.
    const QString target = QFileInfo(QString::fromStdString(device)).canonicalFilePath();
    const QByteArray name =
        QFileInfo(target.isEmpty() ? QString::fromStdString(device) : target).fileName().toUtf8();
    QString escaped;
    for (const char c : name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        // Characters other than letters, digits and underscore become _ and two hex digits, e.g.
        // "dm-0" becomes "dm_2d0".
        escaped += plain ? QString(QChar::fromLatin1(c))
                         : QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16, QChar(u'0'));
    }
    return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;
}

int udisks_broker::open_read_only(const std::string& path) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return -1;
    QDBusInterface block(QStringLiteral("org.freedesktop.UDisks2"), udisks_block_path(path),
                         QStringLiteral("org.freedesktop.UDisks2.Block"), bus);
    if (!block.isValid()) return -1;
    // A password prompt may take the user a while.
    block.setTimeout(5 * 60 * 1000);
    QDBusPendingReply<QDBusUnixFileDescriptor> reply =
        block.asyncCall(QStringLiteral("OpenDevice"), QStringLiteral("r"), QVariantMap());
    QDBusPendingCallWatcher watcher(reply);
    QEventLoop waiting;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &waiting, &QEventLoop::quit);
    // A local event loop waits for the reply while keeping the window responsive.
    if (!reply.isFinished()) waiting.exec();
    if (!reply.isValid() || !reply.value().isValid()) return -1;
    // Close-on-exec: the preview helper the window starts must not inherit the drive.
    return ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

}  // namespace kvl::app
