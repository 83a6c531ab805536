/*
 * Turns what happens to a board into a ready picture of link, failsafe, motors, outputs, battery
 * and restarts, plus messages for the user. Event methods record plain facts, such as the open
 * port, a loss or a hold, and Decide then rebuilds the picture from them, so a getter reads a
 * finished result. Messages take a separate path: Tell queues one, TakeReport hands it over if it
 * still holds, and ReportNow words it again later from the same facts. Opened has to come before
 * battery readings count, and a hold lasts until Drove, a loss, a close or a fresh link ends it.
 */
#include "board/BoardStatus.h"

#include <algorithm>
#include <utility>

namespace dorvane {

namespace {

// Lost and ReportNow both build the sentence here, so a loss worded again later matches the one
// first queued, character for character.
std::string LossText(const std::string& device)
{
    return "The link to the board on " + device + " was lost; reconnecting.";
}

}  // namespace

BoardStatus::BoardStatus(const firmata::BoardConfig& wiring, Clock clock) : wiring_(wiring), clock_(std::move(clock))
{
    // Fills in what comes from the wiring, such as output pins and the failsafe timeout, so the
    // getters are right before the first event.
    Decide();
}

void BoardStatus::PortsChanged(const std::array<PortStatus, kComPortCount>& ports)
{
    ports_ = ports;
    Decide();
}

// A fresh link starts the restart count, the hold and the battery warning anew. One that comes
// back keeps the count, the time of the last restart and the battery warning, since it is the same
// board as before.
void BoardStatus::Opened(std::int32_t port, const SerialDevice& device, const Firmware& firmware, bool fresh)
{
    port_ = port;
    device_ = device;
    firmware_ = firmware;
    lost_ = false;
    outputsUnknown_ = false;
    reconnecting_.reset();
    silentSince_.reset();
    trippedAt_.reset();
    // The answer belonged to the earlier link; until FailsafeKnown is called again the failsafe
    // shows as Asking.
    failsafeKnown_ = firmata::LinkMachine::Failsafe::Unknown;
    restarts_.restored = true;
    ForgetReading();
    if (fresh) {
        restarts_ = {};
        hold_.reset();
        warned_ = false;
    } else {
        // Back after a loss, it is set up stopped, whatever the stick still asks.
        HoldFor(HoldCause::Comeback);
    }
    Decide();
}

void BoardStatus::Closed()
{
    port_.reset();
    firmware_.reset();
    // A lost link given up for a new search stopped nothing.
    if (!lost_)
        outputsUnknown_ = false;
    lost_ = false;
    reconnecting_.reset();
    silentSince_.reset();
    trippedAt_.reset();
    hold_.reset();
    ForgetReading();
    warned_ = false;
    Decide();
}

// The port stays set, unlike in Closed, so Decide can still name the port and device and show the
// failure recorded for that port. The hold goes, because a board out of reach can't be said to
// stand still.
void BoardStatus::Lost(const std::string& device, bool tell)
{
    if (tell)
        Tell(ReportKind::LinkLost, LossText(device), device);
    lost_ = true;
    outputsUnknown_ = true;
    reconnecting_.reset();
    silentSince_.reset();
    trippedAt_.reset();
    hold_.reset();
    restarts_.restored = true;
    ForgetReading();
    Decide();
}

void BoardStatus::Reconnect(const std::optional<Reconnecting>& reconnecting)
{
    reconnecting_ = reconnecting;
    Decide();
}

// Only a change between quiet and heard counts. A second call with a later time returns false and
// keeps the first time; an empty one after that clears it and returns true.
bool BoardStatus::Silent(std::optional<Time> since)
{
    // The time it fell silent stands while it stays so.
    if (since.has_value() == silentSince_.has_value())
        return false;
    silentSince_ = since;
    Decide();
    return true;
}

// Until PinsConfirmed, Opened or Lost sets restored again, Decide shows the motors as Restarting,
// even where a hold is also in force.
void BoardStatus::Restarted()
{
    ++restarts_.count;
    restarts_.last = clock_();
    restarts_.restored = false;
    Decide();
}

void BoardStatus::RestartLoop()
{
    // Replaces any earlier hold, cause and time alike, because the queued report holds only while
    // the cause is RestartLoop.
    HoldFor(HoldCause::RestartLoop);
    Tell(ReportKind::RestartLoop, "The board restarted " + std::to_string(firmata::RestartLoop::kRestartsThatStop) +
                                      " times in " + std::to_string(firmata::RestartLoop::kWindow.count()) +
                                      " seconds; its motors stay stopped. Check the vehicle's batteries.");
    Decide();
}

void BoardStatus::PinsConfirmed()
{
    restarts_.restored = true;
    Decide();
}

void BoardStatus::FailsafeKnown(firmata::LinkMachine::Failsafe failsafe)
{
    failsafeKnown_ = failsafe;
    Decide();
}

void BoardStatus::Tripped(bool wasHeld)
{
    trippedAt_ = clock_();
    // Held already (come back, a restart loop), the first cause stands, and the
    // window shows it: no news for a box. A link that stutters trips it again
    // and again: one box waiting says it all.
    if (!hold_)
        HoldFor(HoldCause::Failsafe);
    const std::string text = "The board stopped its motors: it heard nothing from the program for " +
                             firmata::SecondsText(wiring_.failsafeTimeout) +
                             ". Let go of the stick and push it again to drive on.";
    // Only reports still waiting are compared, so a stop after the earlier box was given is told
    // again. The text holds nothing but the fixed timeout, which makes two such stops compare
    // equal.
    if (!wasHeld && std::ranges::find(reports_, text, &Report::text) == reports_.end())
        Tell(ReportKind::FailsafeStop, text);
    Decide();
}

void BoardStatus::Suspended()
{
    HoldFor(HoldCause::Suspend);
    Decide();
}

// Ending the hold also settles waiting reports: a restart loop or failsafe stop not yet given no
// longer holds, and TakeReport drops it.
void BoardStatus::Drove()
{
    hold_.reset();
    trippedAt_.reset();
    Decide();
}

void BoardStatus::OutputsChanged(const std::array<OutputState, kOutputCount>& outputs)
{
    commanded_ = outputs;
    Decide();
}

bool BoardStatus::PowerAsked(std::int16_t level)
{
    // Before the first call the stored level is empty and equals no number, so the first level
    // asked counts as a change, whatever it is.
    if (std::exchange(powerAsked_, level) == level)
        return false;
    Decide();
    return true;
}

void BoardStatus::Button(std::int16_t button)
{
    lastButton_ = button;
}

void BoardStatus::ForgetReading()
{
    // Both go together: a run of low readings must not span a gap in which the board reported
    // nothing. The warning is left alone, so a gap doesn't cause a second one.
    reading_.reset();
    belowSince_.reset();
}

void BoardStatus::BatteryRead(std::uint32_t millivolts)
{
    if (!wiring_.battery || !port_ || lost_)
        return;
    const firmata::Battery& wired = *wiring_.battery;
    const Time now = clock_();
    reading_ = millivolts;
    readAt_ = now;
    // A reading of exactly the empty level isn't below it and ends the run. Later low readings
    // leave the start of the run in place, so its length can be measured.
    if (millivolts >= wired.emptyMv) {
        belowSince_.reset();
    } else if (!belowSince_) {
        belowSince_ = now;
    }
    // With empty at 6000 mV and full at 8400 mV this gives 6000 + 2400 * 20 / 100 = 6480 mV. The
    // product is taken in 64 bits so that it can't overflow.
    const std::uint64_t rearm = wired.emptyMv + std::uint64_t{wired.fullMv - wired.emptyMv} * kBatteryRearmLevel / 100;
    if (warned_ && millivolts >= rearm)
        warned_ = false;
    // Judged only when a reading arrives: low readings at 0 s and 1 s say nothing, one at 2 s
    // warns. The flag then blocks further warnings until the rearm level is reached.
    if (!warned_ && belowSince_ && now - *belowSince_ >= kBatteryLowFor) {
        warned_ = true;
        Tell(ReportKind::BatteryLow, "The vehicle's battery is low: " + firmata::VoltsText(millivolts) + ", below the " +
                                         firmata::VoltsText(wired.emptyMv) +
                                         " the wiring calls empty. Bring the vehicle back and charge it.");
    }
    Decide();
}

// Has to be called as time passes, since nothing here runs by itself. The read time means
// something only while there is a reading, so that is tested first.
bool BoardStatus::BatteryAged()
{
    if (!reading_ || clock_() - readAt_ < kBatteryStale)
        return false;
    ForgetReading();
    Decide();
    return true;
}

std::optional<std::uint8_t> BoardStatus::buttonPin(std::int16_t button) const
{
    // Buttons count from 1 and the array from 0; the range is checked before the subtraction, so 0
    // or a negative number never becomes a huge index.
    if (button < 1 || button > kButtonCount)
        return std::nullopt;
    return wiring_.buttons[static_cast<std::size_t>(button - 1)];
}

void BoardStatus::HoldFor(HoldCause cause)
{
    hold_ = Hold{cause, clock_()};
}

void BoardStatus::Tell(ReportKind kind, std::string text, std::string device)
{
    reports_.push_back({kind, std::move(text), std::move(device)});
}

// Judges by the facts at the moment of asking, not those when the report was queued. An empty
// result means the report no longer holds.
std::optional<std::string> BoardStatus::Now(const Report& report) const
{
    switch (report.kind) {
    case ReportKind::LinkLost:
        if (lost_)
            return report.text;
        // Back, the loss is old news; what the vehicle does now is not.
        if (hold_ && hold_->cause == HoldCause::Comeback)
            return "The board on " + report.device + " is back; its motors stay stopped.";
        break;
    case ReportKind::RestartLoop:
        if (hold_ && hold_->cause == HoldCause::RestartLoop)
            return report.text;
        break;
    case ReportKind::FailsafeStop:
        // Tests the trip rather than the hold's cause, since a trip during another hold leaves
        // that first cause standing.
        if (trippedAt_)
            return report.text;
        break;
    case ReportKind::BatteryLow:
        // A battery changed before the box could be shown is not low.
        if (warned_)
            return report.text;
        break;
    }
    return std::nullopt;
}

std::optional<std::string> BoardStatus::TakeReport()
{
    // One that no longer holds (the board back and driven before its box could be shown) is not news.
    while (!reports_.empty()) {
        Report report = std::move(reports_.front());
        // Taken out before it is judged, so a report that no longer holds is gone for good and the
        // loop moves on to the next.
        reports_.erase(reports_.begin());
        const std::optional<std::string> now = Now(report);
        if (!now)
            continue;
        // Keeps one entry for each text, so the search in ReportNow finds the latest and repeated
        // reports don't pile up.
        std::erase_if(given_, [&](const Report& given) { return given.text == *now; });
        // Looked up later by what it said when given, worded anew from its kind.
        given_.push_back({report.kind, *now, report.device});
        return now;
    }
    return std::nullopt;
}

std::optional<std::string> BoardStatus::ReportNow(const std::string& report) const
{
    const auto given = std::ranges::find(given_, report, &Report::text);
    // A text that was never given out by TakeReport comes back unchanged.
    if (given == given_.end())
        return report;
    // Worded from its kind: a loss's text, whether given as the loss or as the board back.
    Report asGiven = *given;
    // A box may have been given the "is back" wording. If the link is lost again, Now returns the
    // stored text, which without this step would still say the board is back.
    if (asGiven.kind == ReportKind::LinkLost)
        asGiven.text = LossText(asGiven.device);
    return Now(asGiven);
}

BoardStatus::Link BoardStatus::link(bool searching) const
{
    // A lost link still has its port, so it keeps showing as lost or reconnecting even while a
    // search runs.
    if (port_ || !searching)
        return link_;
    Link link;
    link.state = LinkState::Searching;
    link.emphasis = Emphasis::Busy;
    return link;
}

BoardStatus::Emphasis BoardStatus::findingEmphasis(std::size_t port) const
{
    // The index counts from 0, unlike the port numbers, and one out of range throws.
    switch (ports_.at(port).finding) {
    case PortFinding::Open:
        return Emphasis::Good;
    case PortFinding::Waiting:
        return Emphasis::Busy;
    case PortFinding::Failed:
    case PortFinding::Lost:
        return Emphasis::Failed;
    case PortFinding::NotTried:
        return Emphasis::Off;
    case PortFinding::NoDevice:
    case PortFinding::NoAnswer:
    case PortFinding::Closed:
        break;
    }
    return Emphasis::Plain;
}

bool BoardStatus::waiting() const
{
    return std::ranges::any_of(ports_, [](const PortStatus& port) { return port.finding == PortFinding::Waiting; });
}

// Every part is rebuilt from the stored facts, so nothing stale survives an event. The order
// matters: the outputs read the motors' state, which has to be settled before them.
void BoardStatus::Decide()
{
    link_ = Link{};
    if (port_) {
        link_.port = *port_;
        link_.device = device_;
        link_.firmware = firmware_;
        if (lost_) {
            link_.state = reconnecting_ ? LinkState::Reconnecting : LinkState::Lost;
            // Port numbers count from 1, and this access isn't checked, so Opened must be given a
            // port from 1 to kComPortCount.
            link_.why = ports_[static_cast<std::size_t>(*port_ - 1)].failure;
            if (reconnecting_) {
                link_.since = reconnecting_->since;
                link_.attempts = reconnecting_->attempts;
            }
            link_.emphasis = Emphasis::Trouble;
        } else if (silentSince_) {
            link_.state = LinkState::Silent;
            link_.since = silentSince_;
            link_.emphasis = Emphasis::Trouble;
        } else {
            link_.state = LinkState::Open;
            link_.emphasis = Emphasis::Running;
        }
    } else {
        // Once a search has tried the ports and no link was ever open, say so plainly.
        const bool searched = std::ranges::any_of(ports_, [](const PortStatus& p) { return p.finding != PortFinding::NotTried; });
        // A port found Closed or Lost shows there was a link, so the state reads Closed; if every
        // port was tried without one, it reads NoBoard.
        const bool wasOpen = std::ranges::any_of(
            ports_, [](const PortStatus& p) { return p.finding == PortFinding::Closed || p.finding == PortFinding::Lost; });
        link_.state = searched && !wasOpen ? LinkState::NoBoard : LinkState::Closed;
        link_.emphasis = searched && !wasOpen ? Emphasis::Trouble : Emphasis::Off;
    }

    const bool reachable = port_ && !lost_;
    // Its pins are not what was sent until it answers them back.
    const bool restarting = reachable && (silentSince_ || !restarts_.restored);

    failsafe_ = Failsafe{};
    failsafe_.timeout = wiring_.failsafeTimeout;
    if (firmware_)
        failsafe_.firmware = firmware_->name;
    if (!reachable) {
        // Nothing is known of a board out of reach.
    } else if (trippedAt_) {
        failsafe_.state = FailsafeState::Tripped;
        failsafe_.trippedAt = trippedAt_;
        failsafe_.emphasis = Emphasis::Trouble;
    } else {
        switch (failsafeKnown_) {
        case firmata::LinkMachine::Failsafe::Unknown:
            failsafe_.state = FailsafeState::Asking;
            failsafe_.emphasis = Emphasis::Plain;
            break;
        case firmata::LinkMachine::Failsafe::Armed:
            failsafe_.state = FailsafeState::Armed;
            failsafe_.emphasis = Emphasis::Good;
            break;
        case firmata::LinkMachine::Failsafe::None:
            // A program that hangs leaves the vehicle running.
            failsafe_.state = FailsafeState::None;
            failsafe_.emphasis = Emphasis::Warning;
            break;
        }
    }

    motors_ = Motors{};
    // The first match wins. Unknown comes before the missing port because closing a lost link
    // leaves the outputs unknown, and Restarting comes before Held because a hold can't be shown
    // as kept until the pins are confirmed.
    if (outputsUnknown_) {
        motors_.state = MotorsState::Unknown;
        motors_.emphasis = Emphasis::Trouble;
    } else if (!port_) {
        motors_.state = MotorsState::NoLink;
    } else if (restarting) {
        motors_.state = MotorsState::Restarting;
        motors_.emphasis = Emphasis::Trouble;
    } else if (hold_) {
        motors_.state = MotorsState::Held;
        motors_.hold = hold_;
        motors_.emphasis = Emphasis::Trouble;
    } else {
        motors_.state = MotorsState::AsCommanded;
        motors_.emphasis = Emphasis::Plain;
    }

    for (std::size_t index = 0; index < kOutputCount; ++index) {
        const OutputState& commanded = commanded_[index];
        Output& shown = outputs_[index];
        shown.pins = wiring_.outputs.at(index);
        shown.direction = commanded.direction;
        switch (motors_.state) {
        case MotorsState::Unknown:
            shown.motion = Motion::Unknown;
            break;
        case MotorsState::Restarting:
            shown.motion = Motion::Restarting;
            break;
        case MotorsState::Held:
            shown.motion = Motion::Held;
            break;
        case MotorsState::NoLink:
        case MotorsState::AsCommanded:
            shown.motion = commanded.on ? Motion::Running : Motion::Off;
            break;
        }
        // One not running would start at the level the program drives at.
        shown.power = shown.motion == Motion::Running || !powerAsked_ ? commanded.power : *powerAsked_;
        shown.emphasis = shown.motion == Motion::Running ? Emphasis::Running
                         : shown.motion == Motion::Off   ? Emphasis::Off
                                                         : Emphasis::Trouble;
    }

    battery_ = Battery{};
    if (wiring_.battery) {
        const firmata::Battery& wired = *wiring_.battery;
        battery_.state = reading_ ? BatteryState::Reading : BatteryState::NoReading;
        battery_.low = reading_ && warned_;
        if (reading_) {
            battery_.millivolts = *reading_;
            const std::uint32_t span = wired.fullMv - wired.emptyMv;
            // Clamping first keeps the subtraction from wrapping below empty and the level from
            // passing 100. It needs full to be above empty, as does the division by the span.
            const std::uint32_t above = std::clamp(*reading_, wired.emptyMv, wired.fullMv) - wired.emptyMv;
            // Adding half the span rounds to the nearest percent: with 6000 mV empty and 8400 mV
            // full, 7000 mV gives (100000 + 1200) / 2400 = 42, where plain division would give 41.
            battery_.level = static_cast<int>((std::uint64_t{above} * 100 + span / 2) / span);
        }
        battery_.emphasis = battery_.low ? Emphasis::Warning : reading_ ? Emphasis::Plain : Emphasis::Off;
    }

    // Follows the hold, so it clears as soon as a command drives or another cause takes over,
    // while the count stays.
    restarts_.stopped = hold_ && hold_->cause == HoldCause::RestartLoop;
    restarts_.emphasis = restarts_.stopped ? Emphasis::Trouble : !restarts_.restored ? Emphasis::Busy : Emphasis::Plain;
}

}  // namespace dorvane
