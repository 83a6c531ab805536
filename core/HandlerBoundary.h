#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dorvane {

class LinkCare;

// What the user chose when a close could not stop the outputs of a lost link.
enum class CloseChoice { KeepOpen, CloseAnyway };

// What the box that asks says beneath the close's error, over its buttons
// "Keep Open" (the default) and "Close Anyway".
inline constexpr char kCloseAnywayQuestion[] =
    "Keep the program open to stop the vehicle as soon as the board answers again, or close it anyway.";

// Shows a handler's error text (UTF-8) in the front end's report box; returns
// once the user has closed it.
class HandlerReport {
public:
    virtual void ShowHandlerError(const std::string& text) = 0;
    // A close failed while the link is lost: shows its error with what the user
    // can do and returns their choice. A front end that cannot ask shows the
    // error and keeps the program open.
    virtual CloseChoice AskCloseAnyway(const std::string& text)
    {
        ShowHandlerError(text);
        return CloseChoice::KeepOpen;
    }
    // What the link's care found to tell, shown as a handler's error; while it
    // is up, the box says what `now` says of it, and closes by itself once that
    // is nothing. A front end that cannot change its box leaves it to the user.
    virtual void ShowCareReport(const std::string& text, const std::function<std::optional<std::string>()>& /*now*/)
    {
        ShowHandlerError(text);
    }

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

    // Runs the window's close; answers whether the window may close. A failed
    // close keeps the window and reports its error, unless `care` then says the
    // link is lost: the user is asked whether to close anyway, or to keep the
    // program open to stop the vehicle once the board answers, and `keptOpen`
    // runs when they keep it.
    bool RunClose(const std::function<void()>& close, const LinkCare* care, const std::function<void()>& keptOpen);

    // One step of the link's care, on a timer of its own, whatever else runs, a
    // box included: the vehicle may be moving behind it. Care never waits or
    // throws, and the brick keeps it out of its own members. Answers whether a
    // report may be shown now, that is whether no handler runs; the front end
    // then calls ShowCareReport from its event loop, outside this step.
    bool RunCare(LinkCare& care);
    // Shows the oldest thing the care found to tell as a handler's error, one box
    // at a time, until the user closes it or it is no longer true. While a
    // handler runs, its box included, the report waits in the care.
    void ShowCareReport(LinkCare& care);

    bool HandlerRunning() const { return running_ > 0; }

private:
    HandlerReport& report_;
    int running_ = 0;
};

}  // namespace dorvane
