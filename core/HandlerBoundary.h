#pragma once

#include <functional>
#include <string>

namespace dorvane {

// Shows a handler's error text (UTF-8) in the front end's report box; returns
// once the user has closed it.
class HandlerReport {
public:
    virtual void ShowHandlerError(const std::string& text) = 0;

protected:
    ~HandlerReport() = default;
};

// Where every handler of the window runs, the one place its errors are caught: a
// handler that fails has ended at the failed call, its error is reported and the
// program runs on. The report box is shown inside the failing handler, which
// still counts as running meanwhile, so no tick runs while it is on screen and a
// lasting error shows one box at a time; other handlers still run, to keep the
// settings in step with the controls.
class HandlerBoundary {
public:
    explicit HandlerBoundary(HandlerReport& report);

    // Runs one handler; answers whether it ran to its end.
    bool Run(const std::function<void()>& handler);
    // Runs a poll tick unless a handler is running, its report box included: a
    // brick call may run the event loop while it waits, and a tick inside it would
    // send commands between the handler's own. A dropped tick answers false; the
    // next one comes a poll interval later.
    bool RunTick(const std::function<void()>& tick);

    bool HandlerRunning() const { return running_ > 0; }

private:
    HandlerReport& report_;
    int running_ = 0;
};

}  // namespace dorvane
