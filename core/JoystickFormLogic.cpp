/*
 * Turns window events into brick commands and changes to the shared DriveState. Clicks store an
 * output or a reversal in state_.Settings, which the mixing in PollTick reads on its next tick, so
 * a reversal needs no command here. FormShow starts polling after the search, and FormClose stops
 * it before the link closes.
 */
#include "core/JoystickFormLogic.h"

#include "core/DriveState.h"
#include "core/MotorList.h"
#include "core/BrickControl.h"

namespace dorvane {

JoystickFormLogic::JoystickFormLogic(DriveState& state, TBrickControl& brick, JoystickReader& reader,
                                     FormHost& host)
    : state_(state), brick_(brick), reader_(reader), host_(host)
{
}

void JoystickFormLogic::JoyTimerTimer()
{
    PollTick(reader_, host_, state_, brick_);
}

void JoystickFormLogic::FormShow(std::int16_t speed)
{
    SearchBrick(speed);
    // Polling normally runs already; this matters when a joystick failure stopped it
    // while the window waited minimised to be shown.
    host_.StartTimer();
}

void JoystickFormLogic::SearchBrick(std::int16_t speed)
{
    // The first port that opens ends the search and stays selected: with a brick on port 3, ports
    // 1 and 2 are tried before it and 4 is not.
    for (std::int32_t port = kFirstComPort; port <= kLastComPort; ++port) {
        brick_.put_ComPortNo(port);
        if (brick_.OpenLink())
            break;
    }
    const DriveSettings& settings = state_.Settings;
    brick_.MotorsPower(MotorList(settings.LeftMotor, settings.RightMotor), kMotorsPowerMode, speed);
}

void JoystickFormLogic::FormClose()
{
    // Stopped first, so that no tick sends to a link being closed; if CloseLink throws, polling
    // stays off until FormKeptOpen or another start.
    host_.StopTimer();
    brick_.CloseLink();
}

void JoystickFormLogic::FormKeptOpen()
{
    host_.StartTimer();
}

void JoystickFormLogic::LMotorClick(std::int32_t tag, std::int16_t speed)
{
    // Stored before the command, so the choice holds even when MotorsPower throws.
    state_.Settings.LeftMotor = tag;
    brick_.MotorsPower(MotorList(tag), kMotorsPowerMode, speed);
}

void JoystickFormLogic::RMotorClick(std::int32_t tag, std::int16_t speed)
{
    state_.Settings.RightMotor = tag;
    brick_.MotorsPower(MotorList(tag), kMotorsPowerMode, speed);
}

void JoystickFormLogic::LReversedClick(bool checked)
{
    state_.Settings.LeftReversed = checked;
}

void JoystickFormLogic::RReversedClick(bool checked)
{
    state_.Settings.RightReversed = checked;
}

void JoystickFormLogic::SpeedBarChange(std::int16_t position)
{
    const DriveSettings& settings = state_.Settings;
    brick_.MotorsPower(MotorList(settings.LeftMotor, settings.RightMotor), kMotorsPowerMode, position);
}

}  // namespace dorvane
