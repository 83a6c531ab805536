/*
 * Runs window handlers and turns a std::exception they throw into a report box. Run, RunClose and
 * ShowCareReport hold a shared count above zero until their box is closed. RunTick and
 * ShowCareReport do nothing while another handler holds that count, whereas RunCare steps the care
 * regardless.
 */
#include "core/HandlerBoundary.h"

#include <exception>
#include <optional>

#include "core/LinkCare.h"

namespace dorvane {

namespace {

// Counts a handler as running for its whole length, its box included.
class Running {
public:
    // A count, not a flag, because handlers nest: one run from another's box takes it from 1 to 2
    // and back to 1, so ticks stay blocked.
    explicit Running(int& running) : running_(++running) {}
    ~Running() { --running_; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    int& running_;
};

// The box is shown outside the catch, so the error object is gone while its
// event loop runs.
std::optional<std::string> FailureOf(const std::function<void()>& handler)
{
    try {
        handler();
        return std::nullopt;
    } catch (const std::exception& error) {
        // The text is copied into the returned string before the exception dies.
        return error.what();
    }
}

}  // namespace

HandlerBoundary::HandlerBoundary(HandlerReport& report) : report_(report) {}

bool HandlerBoundary::Run(const std::function<void()>& handler)
{
    const Running running(running_);
    const std::optional<std::string> failure = FailureOf(handler);
    if (failure)
        report_.ShowHandlerError(*failure);
    return !failure;
}

bool HandlerBoundary::RunTick(const std::function<void()>& tick)
{
    return !HandlerRunning() && Run(tick);
}

bool HandlerBoundary::RunClose(const std::function<void()>& close, const LinkCare* care,
                               const std::function<void()>& keptOpen)
{
    const Running running(running_);
    const std::optional<std::string> failure = FailureOf(close);
    if (!failure)
        return true;
    // Without a care, a failed close is reported as a plain error.
    if (!care || !care->LinkLost()) {
        report_.ShowHandlerError(*failure);
        return false;
    }
    if (report_.AskCloseAnyway(*failure) == CloseChoice::CloseAnyway)
        return true;
    keptOpen();
    return false;
}

bool HandlerBoundary::RunCare(LinkCare& care)
{
    care.Care();
    return !HandlerRunning();
}

void HandlerBoundary::ShowCareReport(LinkCare& care)
{
    // Checked again, since a handler may have started after RunCare answered, and before
    // TakeReport, so that the report stays in the care.
    if (HandlerRunning())
        return;
    const std::optional<std::string> report = care.TakeReport();
    if (!report)
        return;
    const Running running(running_);
    // The callback owns its copy of the text but only refers to the care, which must outlive the
    // box.
    report_.ShowCareReport(*report, [&care, text = *report] { return care.ReportNow(text); });
}

}  // namespace dorvane
