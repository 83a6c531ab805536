#include "linux/ExitStop.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace dorvane {

namespace {

ExitStop::Stop& Pending()
{
    // Never destroyed: exit() may run it after static destructors began.
    static auto* stop = new ExitStop::Stop;
    return *stop;
}

void RunPending() noexcept
{
    ExitStop::Stop stop = std::exchange(Pending(), nullptr);
    if (stop)
        stop();
}

}  // namespace

ExitStop::ExitStop(Stop stop)
{
    static const bool registered = std::atexit(&RunPending) == 0;
    if (!registered)
        throw std::runtime_error("cannot register the stop at exit");
    Pending() = std::move(stop);
}

ExitStop::~ExitStop()
{
    Pending() = nullptr;
}

}  // namespace dorvane
