/*
 * Keeps the running flag, signals only its changes, and drops requests while it is set.
 */
#include "linux/qt/brick/BrickSearch.h"

namespace dorvane {

void BrickSearch::SetRunning(bool running)
{
    if (running_ == running)
        return;
    running_ = running;
    emit runningChanged(running);
}

void BrickSearch::Request()
{
    if (!running_)
        emit requested();
}

}  // namespace dorvane
