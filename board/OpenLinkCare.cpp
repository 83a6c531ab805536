#include "board/OpenLinkCare.h"

#include <array>
#include <cstdint>
#include <span>

#include "board/GuardFeed.h"
#include "board/LinkClock.h"
#include "board/Transport.h"
#include "firmata/MotorBoard.h"
#include "firmata/SetUpBytes.h"

namespace dorvane {

namespace {

// Enough for a board's answers of a step, little enough that a board
// flooding the link costs the window well under a millisecond a step.
constexpr std::size_t kReadsPerCare = 8;

}  // namespace

OpenLinkCare::OpenLinkCare(firmata::LinkMachine& machine, firmata::MotorBoard& board, GuardFeed& guard,
                           const LinkClock& clock)
    : machine_(machine), board_(board), guard_(guard), clock_(clock)
{
}

void OpenLinkCare::SendSetUp(Transport& link, firmata::LinkMachine::SetUp setUp)
{
    const firmata::Bytes bytes = firmata::SetUpBytes(machine_, board_, clock_.Now(), setUp);
    if (bytes.empty())
        return;
    link.Write(bytes);
    guard_.Follow(board_);
}

std::optional<std::string> OpenLinkCare::Step(Transport& link, Listener& listener)
{
    std::array<std::uint8_t, 256> buffer{};
    for (std::size_t reads = 0; reads < kReadsPerCare; ++reads) {
        const std::size_t n = link.Read(buffer, std::chrono::milliseconds(0));
        if (n == 0)
            break;
        const bool heldBefore = machine_.held();
        const auto heard = machine_.Heard(clock_.Now(), std::span(buffer).first(n));
        if (heard.bytesLost && !heard.restarted) {
            // The board missed some of what it was sent: it gets all of it again.
            SendSetUp(link, heard.setUp);
        } else if (heard.restarted) {
            listener.Restarted();
            SendSetUp(link, heard.setUp);
            listener.SetUpAfterRestart(heard.restartLoop);
        } else if (heard.tripped) {
            // Back in touch: it is set up stopped, as after a loss.
            SendSetUp(link, heard.setUp);
        }
        if (heard.tripped)
            listener.Tripped(heldBefore);
        if (!machine_.readings().empty())
            listener.Readings(machine_.readings());
    }
    firmata::Bytes questions;
    const auto ticked = machine_.Tick(clock_.Now(), board_.Expected(), questions);
    if (ticked.lost) {
        const auto silence = machine_.kind() == firmata::LinkMachine::Kind::Network
                                 ? firmata::LinkMachine::kSilent
                                 : firmata::LinkMachine::kDeviceSilenceLoses;
        return "The board on " + link.device() + " answered nothing for " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silence).count()) + " seconds.";
    }
    if (!questions.empty())
        link.Write(questions);
    return std::nullopt;
}

}  // namespace dorvane
