#pragma once

#include <functional>

#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace dorvane {

// Stops the vehicle before the computer sleeps. It holds a delay lock of
// logind's (an inhibitor on "sleep"), so that the system waits for the
// program; on PrepareForSleep(true) it runs `stop`, then gives the lock back,
// and takes it again on waking. With no system bus or no logind it does
// nothing: there is nothing that would tell of a sleep.
class SleepStop : public QObject {
    Q_OBJECT

public:
    // Runs on the event loop's thread, before the lock is given back; must not throw.
    using Stop = std::function<void()>;

    explicit SleepStop(Stop stop, QObject* parent = nullptr);

    // Whether the lock is held: taken, and the computer not on its way to sleep.
    bool holdsLock() const { return lock_.isValid(); }

private slots:
    void PrepareForSleep(bool sleeping);

private:
    void TakeLock();

    Stop stop_;
    QDBusUnixFileDescriptor lock_;
    bool sleeping_ = false;
};

}  // namespace dorvane
