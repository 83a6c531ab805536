#include "core/HandlerBoundary.h"

#include <exception>

namespace dorvane {

HandlerBoundary::HandlerBoundary(HandlerReport& report) : report_(report) {}

bool HandlerBoundary::Run(const std::function<void()>& handler)
{
    // Counted for the whole handler, its report box included.
    struct Leave {
        int& running;
        ~Leave() { --running; }
    } leave{++running_};
    std::string failure;
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    report_.ShowHandlerError(failure);
    return false;
}

bool HandlerBoundary::RunTick(const std::function<void()>& tick)
{
    return !HandlerRunning() && Run(tick);
}

}  // namespace dorvane
