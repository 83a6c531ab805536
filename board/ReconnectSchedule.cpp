/*
 * Gets a lost link back with one attempt at a time, advanced by calls to Step that ask for no
 * waiting. Start must come before Step, which counts attempts in the record Start makes. While
 * attempt_ is null, the link machine decides when the next one is due. A failure goes through
 * TryAgainLater, which ends the attempt but leaves reconnecting_ set; success clears both.
 */
#include "board/ReconnectSchedule.h"

#include "board/LinkAttempt.h"
#include "board/LinkClock.h"
#include "board/PortSearch.h"
#include "firmata/BoardConfig.h"
#include "firmata/LinkMachine.h"

namespace dorvane {

ReconnectSchedule::ReconnectSchedule(PortSearch& search, firmata::LinkMachine& machine, const LinkClock& clock)
    : search_(search), machine_(machine), clock_(clock)
{
}

// Defined here because the header only declares LinkAttempt, and the unique_ptr needs the complete
// type to delete it.
ReconnectSchedule::~ReconnectSchedule() = default;

void ReconnectSchedule::Start() { reconnecting_ = Reconnecting{std::chrono::system_clock::now(), 0}; }

void ReconnectSchedule::Stop()
{
    attempt_.reset();
    reconnecting_.reset();
}

void ReconnectSchedule::TryAgainLater(std::int32_t port, const std::string& lost, const std::string& why,
                                      LinkTaker& taker)
{
    // `why` must not refer into the attempt, which is gone after this line; callers pass text of
    // their own.
    attempt_.reset();
    machine_.AttemptEnded(clock_.Now());
    // With lost "A." and why "B." the row reads "A. Trying again: B."; with an empty why it reads
    // just "A."
    search_.SetFinding(port, PortFinding::Lost, why.empty() ? lost : lost + " Trying again: " + why);
    taker.LinkChanged();
}

bool ReconnectSchedule::Step(std::int32_t port, const std::string& lost, LinkTaker& taker)
{
    if (!attempt_) {
        if (!machine_.AttemptDue(clock_.Now()))
            return false;
        machine_.AttemptStarted(clock_.Now());
        // Counted before the device is looked up, so a try that finds no device counts too.
        ++reconnecting_->attempts;
        const std::optional<std::string> device = search_.DeviceToTry(port);
        if (!device) {
            TryAgainLater(port, lost, {}, taker);
            return false;
        }
        try {
            attempt_ = search_.Attempt(*device);
        } catch (const TransportError& e) {
            // A busy device, or one this user may not open: tried again quietly, the reason in its port's row.
            TryAgainLater(port, lost, e.what(), taker);
            return false;
        }
        taker.LinkChanged();
    }
    LinkAttempt::Outcome outcome;
    try {
        outcome = attempt_->Step(std::chrono::milliseconds(0));
    } catch (const TransportError& e) {
        TryAgainLater(port, lost, e.what(), taker);
        return false;
    }
    switch (outcome) {
    case LinkAttempt::Outcome::Pending:
        return false;
    case LinkAttempt::Outcome::NoDevice:
        TryAgainLater(port, lost, {}, taker);
        return false;
    case LinkAttempt::Outcome::NoAnswer:
        // A board that kept quiet leaves whyNoAnswer empty and gets the general text; a network
        // reason such as "not a network address" gets its full stop added here.
        TryAgainLater(port, lost,
                      attempt_->portOpen() || attempt_->whyNoAnswer().empty() ? "no Firmata board answered."
                                                                                : attempt_->whyNoAnswer() + ".",
                      taker);
        return false;
    case LinkAttempt::Outcome::Answered:
        break;
    }
    try {
        // Not fresh: the board comes back set up stopped.
        taker.Take(*attempt_, port, false);
    } catch (const firmata::BoardConfigError& e) {
        TryAgainLater(port, lost, "the board on " + attempt_->device() + " does not fit the wiring: " + e.what(), taker);
        return false;
    } catch (const TransportError& e) {
        TryAgainLater(port, lost, e.what(), taker);
        return false;
    }
    // Both are cleared before LinkChanged, so the taker no longer sees a reconnect under way.
    attempt_.reset();
    reconnecting_.reset();
    taker.LinkChanged();
    return true;
}

}  // namespace dorvane
