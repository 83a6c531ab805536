#pragma once

#include <cstdint>

#include "core/PollTick.h"

namespace dorvane {

class JoystickReader;
class TBrickControl;
struct DriveState;

// What the window's handlers need from the front end beyond a poll tick's needs.
class FormHost : public PollHost {
public:
    virtual void StartTimer() = 0;

protected:
    ~FormHost() = default;
};

// The main window's handlers, free of any toolkit. A front end maps one widget
// event to one call here. Brick errors propagate to the front end's handler
// boundary, which reports them; the calls already made stay made.
class JoystickFormLogic {
public:
    JoystickFormLogic(DriveState& state, TBrickControl& brick, JoystickReader& reader, FormHost& host);

    void JoyTimerTimer();

    // Finds the brick on ports 1 to 4, sends the first power command for both
    // outputs and makes sure polling runs.
    void FormShow(std::int16_t speed);
    // The search FormShow runs, without the polling: ports 1 to 4 until one
    // opens, then the first power command for both outputs. A front end may run
    // it again when the first found no brick.
    void SearchBrick(std::int16_t speed);
    // Stops polling, then closes the link; a CloseLink error abandons the close.
    void FormClose();
    // Run when the user keeps the program open after a close that could not
    // stop a lost link's outputs: polling runs again, so that the stick keeps
    // its hold on the vehicle until the board answers and the program can end.
    void FormKeptOpen();

    // Run when a radio button becomes checked; tag is its output number.
    void LMotorClick(std::int32_t tag, std::int16_t speed);
    void RMotorClick(std::int32_t tag, std::int16_t speed);
    // Run on every change of a Reversed box; they send nothing.
    void LReversedClick(bool checked);
    void RReversedClick(bool checked);
    // Run on every notification of the speed slider, changed position or not.
    void SpeedBarChange(std::int16_t position);

private:
    DriveState& state_;
    TBrickControl& brick_;
    JoystickReader& reader_;
    FormHost& host_;
};

}  // namespace dorvane
