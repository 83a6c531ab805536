#pragma once

#include <optional>
#include <string>
#include <vector>

#include "firmata/LinkMachine.h"

namespace dorvane {

namespace firmata {
class MotorBoard;
}
class GuardFeed;
class LinkClock;
class Transport;

// The open link's care between commands: what the board sends is read, a
// bounded amount a step, and fed to the link machine; the set-up, the
// questions and the keep-alive it makes due are sent, and the guard follows
// any set-up. A board that restarted behind the link is set up again, one
// whose failsafe stopped it is set up stopped.
class OpenLinkCare {
public:
    // Told what a step found, as it happens.
    class Listener {
    public:
        // The board restarted behind the link; its set-up follows.
        virtual void Restarted() = 0;
        // The board that restarted was set up again; `loop`: the restart loop keeps its outputs stopped.
        virtual void SetUpAfterRestart(bool loop) = 0;
        // The board's failsafe stopped it, and it was set up stopped; `wasHeld`:
        // the program held it stopped already.
        virtual void Tripped(bool wasHeld) = 0;
        // The board reported its analog inputs.
        virtual void Readings(const std::vector<firmata::AnalogReading>& readings) = 0;

    protected:
        ~Listener() = default;
    };

    OpenLinkCare(firmata::LinkMachine& machine, firmata::MotorBoard& board, GuardFeed& guard, const LinkClock& clock);

    // One step that never waits. Why the link is to be lost, when the board
    // has said nothing for too long; TransportError when the link fails.
    std::optional<std::string> Step(Transport& link, Listener& listener);

private:
    void SendSetUp(Transport& link, firmata::LinkMachine::SetUp setUp);

    firmata::LinkMachine& machine_;
    firmata::MotorBoard& board_;
    GuardFeed& guard_;
    const LinkClock& clock_;
};

}  // namespace dorvane
