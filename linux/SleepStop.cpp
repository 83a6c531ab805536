#include "linux/SleepStop.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace dorvane {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

SleepStop::SleepStop(Stop stop, QObject* parent) : QObject(parent), stop_(std::move(stop))
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(kLogin, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
    TakeLock();
}

void SleepStop::TakeLock()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, kManagerPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Dorvane Joystick")
         << QStringLiteral("Stop the vehicle before the computer sleeps") << QStringLiteral("delay");
    // Asked without waiting: a bus that is slow to answer holds no window up.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answered;
        answered->deleteLater();
        if (reply.isError()) {
            const QDBusError::ErrorType type = reply.error().type();
            // No logind is no sleep to hear of; anything else the user should know.
            if (type != QDBusError::ServiceUnknown && type != QDBusError::NoServer && type != QDBusError::Disconnected)
                std::fprintf(stderr, "%s: the vehicle will not be stopped before the computer sleeps: %s\n",
                             qPrintable(QCoreApplication::applicationName()), qPrintable(reply.error().message()));
            return;
        }
        // A lock that comes once the computer is on its way to sleep would only hold it up.
        if (!sleeping_)
            lock_ = reply.value();
    });
}

void SleepStop::PrepareForSleep(bool sleeping)
{
    if (sleeping == sleeping_)
        return;
    sleeping_ = sleeping;
    if (sleeping) {
        stop_();
        // The system sleeps once every delay lock is given back.
        lock_ = QDBusUnixFileDescriptor();
    } else {
        TakeLock();
    }
}

}  // namespace dorvane
