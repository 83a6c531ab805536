#pragma once

#include "firmata/LinkMachine.h"
#include "firmata/Messages.h"
#include "firmata/MotorBoard.h"

namespace dorvane::firmata {

// What a board behind an open link is sent when the link machine asks for a
// set-up (it restarted, tripped or lost bytes): the set-up from the board's
// record, then the Arm that follows it. Nothing for SetUp::None.
Bytes SetUpBytes(LinkMachine& machine, MotorBoard& board, LinkMachine::Time now, LinkMachine::SetUp setUp);

}  // namespace dorvane::firmata
