/*
 * Raises real signals, in the test's own process or in a forked child, and checks how SignalStop
 * passes them on. The callback must run later from the event loop, not inside the signal handler,
 * and once however many signals follow. A signal's disposition belongs to the whole process, so
 * the tests that raise in their own process keep the SignalStop in an inner block and look at the
 * disposition again after it.
 */
#include <csignal>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include "linux/SignalStop.h"

using dorvane::SignalStop;

namespace {

struct Heard {
    int calls = 0;
    int signal = 0;
    bool onTheEventLoopThread = false;
    int calledInsideRaise = 0;
};

// A null new action makes sigaction report the current disposition without changing it.
void (*HandlerOf(int signal))(int)
{
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

}  // namespace

class SignalStopTest : public QObject {
    Q_OBJECT

private slots:
    void stopsOnceOnTheEventLoop_data();
    void stopsOnceOnTheEventLoop();
    void aThirdSignalEndsTheProgramAtOnce();
    void aSignalIgnoredAtStartStaysIgnored();
};

void SignalStopTest::stopsOnceOnTheEventLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("whileStopping");
    QTest::newRow("SIGINT, then SIGHUP as the terminal closes") << SIGINT << SIGHUP;
    QTest::newRow("SIGTERM, then SIGTERM again") << SIGTERM << SIGTERM;
    QTest::newRow("SIGHUP, then Ctrl+C") << SIGHUP << SIGINT;
}

void SignalStopTest::stopsOnceOnTheEventLoop()
{
    QFETCH(int, signal);
    QFETCH(int, whileStopping);
    const auto before = HandlerOf(signal);
    Heard heard;
    bool raising = false;
    {
        SignalStop stop([&](int caught) {
            ++heard.calls;
            heard.signal = caught;
            heard.onTheEventLoopThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            // Counts 1 if the callback runs while raise() is still on the stack, which is how a
            // call made straight from the signal handler would show.
            heard.calledInsideRaise += raising;
            // Another signal while the stop runs does not end it midway.
            std::raise(whileStopping);
        });
        raising = true;
        std::raise(signal);
        raising = false;
        // The event loop has not run since the raise, so nothing may have been heard yet.
        QCOMPARE(heard.calls, 0);

        QTRY_COMPARE(heard.calls, 1);
        QCOMPARE(heard.signal, signal);
        QVERIFY(heard.onTheEventLoopThread);
        QCOMPARE(heard.calledInsideRaise, 0);
        // Gives the second signal, raised inside the callback, time to show up as a second call.
        QTest::qWait(50);
        QCOMPARE(heard.calls, 1);
    }
    QVERIFY(HandlerOf(signal) == before);
    // The shell's convention for a death by signal: SIGINT is 2, so the code is 130.
    QCOMPARE(SignalStop::ExitCode(signal), 128 + signal);
}

// Guards against a stop that cannot be cut short by a user who insists.
void SignalStopTest::aThirdSignalEndsTheProgramAtOnce()
{
    SignalStop stop([](int) { QFAIL("the stop ran in the test's own process"); });
    int told[2];
    QVERIFY(::pipe(told) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The signals come before the event loop runs, as while a stop is busy.
        ::raise(SIGINT);
        ::raise(SIGINT);
        // Reaches the parent only if the child outlived two SIGINTs.
        const char alive = 'a';
        [[maybe_unused]] auto n = ::write(told[1], &alive, 1);
        ::raise(SIGINT);
        ::_exit(0);
    }
    ::close(told[1]);
    char alive = 0;
    // The parent has closed its own write end, so a child that died early gives a read of 0 here
    // instead of a hang.
    QCOMPARE(::read(told[0], &alive, 1), ssize_t(1));
    ::close(told[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), "the third signal ended it");
    QCOMPARE(WTERMSIG(status), SIGINT);
}

void SignalStopTest::aSignalIgnoredAtStartStaysIgnored()
{
    const auto before = ::signal(SIGHUP, SIG_IGN);
    QList<int> heard;
    {
        SignalStop stop([&](int caught) { heard << caught; });
        QVERIFY(HandlerOf(SIGHUP) == SIG_IGN);
        // Heard in the order raised: a hang-up heard would come first.
        std::raise(SIGHUP);
        std::raise(SIGTERM);
        QTRY_VERIFY(!heard.isEmpty());
        QCOMPARE(heard, QList<int>{SIGTERM});
    }
    QVERIFY(HandlerOf(SIGHUP) == SIG_IGN);
    ::signal(SIGHUP, before);
}

// A QCoreApplication is enough here: the callback needs an event loop but no windows.
QTEST_GUILESS_MAIN(SignalStopTest)
#include "SignalStopTest.moc"
