#include "linux/SignalStop.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace dorvane {

namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};

// What the handler may touch: set up before it is installed, left alone until it is removed.
int gReadEnd = -1;
int gWriteEnd = -1;
std::atomic<int> gCaught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler counts signals without a lock");
std::array<struct sigaction, kSignals.size()> gPrevious{};
std::array<bool, kSignals.size()> gInstalled{};

void Caught(int signal)
{
    const int savedErrno = errno;
    const int caught = ++gCaught;
    if (caught == 1) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal to act on.
        [[maybe_unused]] const ssize_t written = ::write(gWriteEnd, &byte, 1);
    } else if (caught >= 3) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        // Blocked while this handler runs, so it ends the program as the handler returns.
        ::raise(signal);
    }
    errno = savedErrno;
}

[[noreturn]] void Fail(const char* doing)
{
    throw std::runtime_error(std::string("Cannot ") + doing + " for the signals that end the program: " + std::strerror(errno));
}

}  // namespace

SignalStop::SignalStop(Stop stop, QObject* parent) : QObject(parent), stop_(std::move(stop))
{
    if (gReadEnd >= 0)
        throw std::logic_error("Only one SignalStop may catch the signals at a time.");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        Fail("make a pipe");
    gReadEnd = ends[0];
    gWriteEnd = ends[1];
    gCaught = 0;

    notifier_ = new QSocketNotifier(gReadEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalStop::Arrived);

    struct sigaction action {};
    action.sa_handler = Caught;
    action.sa_flags = SA_RESTART;
    // One handler at a time, so that the count is of signals, not of nestings.
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], nullptr, &gPrevious[i]) != 0)
            Fail("read the handler");
        gInstalled[i] = gPrevious[i].sa_handler != SIG_IGN;
        if (gInstalled[i] && ::sigaction(kSignals[i], &action, nullptr) != 0)
            Fail("set the handler");
    }
}

SignalStop::~SignalStop()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (gInstalled[i])
            ::sigaction(kSignals[i], &gPrevious[i], nullptr);
        gInstalled[i] = false;
    }
    ::close(gWriteEnd);
    ::close(gReadEnd);
    gReadEnd = gWriteEnd = -1;
}

void SignalStop::Arrived()
{
    unsigned char signal = 0;
    if (::read(gReadEnd, &signal, 1) != 1)
        return;
    // The handler writes once; the stop runs once.
    notifier_->setEnabled(false);
    stop_(signal);
}

}  // namespace dorvane
