/*
 * Turns the link machine's set-up request into one run of bytes, the board's part first and the
 * machine's behind it.
 */
#include "firmata/SetUpBytes.h"

namespace dorvane::firmata {

Bytes SetUpBytes(LinkMachine& machine, MotorBoard& board, LinkMachine::Time now, LinkMachine::SetUp setUp)
{
    Bytes bytes;
    switch (setUp) {
    case LinkMachine::SetUp::None:
        return bytes;
    case LinkMachine::SetUp::Restore:
        bytes = board.Restore();
        break;
    case LinkMachine::SetUp::Stopped:
        bytes = board.SetUpStopped();
        break;
    }
    // Reached only when a set-up goes out, since None has already returned.
    const Bytes arm = machine.SetUpSent(now);
    bytes.insert(bytes.end(), arm.begin(), arm.end());
    return bytes;
}

}  // namespace dorvane::firmata
