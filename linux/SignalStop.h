#pragma once

#include <functional>

#include <QObject>

#include "linux/ExitCodes.h"

class QSocketNotifier;

namespace dorvane {

// Ends the program in good order on SIGINT, SIGTERM or SIGHUP. The signal
// handler only writes the signal's number into a pipe; `stop` runs with it on
// the event loop's thread, once, where the brick may be called.
//
// Stopping may take a while (a board that takes no data holds CloseLink for
// about two seconds), and one more signal meanwhile is absorbed: a closing
// terminal sends SIGHUP after the user's Ctrl+C, and an impatient user presses
// Ctrl+C twice. A third signal ends the program at once by that signal's own
// default action, the outputs left as they are.
//
// A signal the program was started with ignored (nohup, a background job)
// stays ignored. One instance at a time; it gives the signals back on destruction.
class SignalStop : public QObject {
public:
    // Runs inside the event loop, so it catches what it may throw.
    using Stop = std::function<void(int signal)>;

    // The exit code a program ended by `signal` conventionally has.
    static constexpr int ExitCode(int signal) { return ExitCodeForSignal(signal); }

    explicit SignalStop(Stop stop, QObject* parent = nullptr);
    ~SignalStop() override;
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

private:
    void Arrived();

    Stop stop_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace dorvane
