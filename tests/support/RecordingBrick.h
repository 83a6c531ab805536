#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/JoystickReader.h"
#include "core/BrickControl.h"
#include "core/DriveState.h"
#include "core/JoystickFormLogic.h"
#include "core/LinkCare.h"

namespace dorvane::testing {

// A brick control that writes down every call it gets, as "MotorsPower(02,2,4)",
// and can be told to fail chosen calls and to answer OpenLink on one port, or
// pass every call on to a real brick.
class RecordingBrick : public TBrickControl {
public:
    std::vector<std::string> calls;
    std::optional<std::int32_t> answeringPort = 1;
    // The call that lands at this index of `calls` throws.
    std::optional<std::size_t> failAtIndex;
    // Runs inside every call once it is written down, as a control's own work
    // would: it may throw anything, or run the event loop while it waits.
    std::function<void(const std::string& call)> during;
    // Set: every call, once written down (and unless it fails here), goes on to
    // this brick, whose answer is the call's.
    TBrickControl* passTo = nullptr;

    // The next `times` calls of `member` throw BrickError with `text`; `member` is
    // a name ("MotorsOn") or a whole call ("MotorsOn(2)"). Failed calls are still
    // written down, since they reached the control.
    void Fail(const std::string& member, int times = 1, std::string text = "The brick failed.")
    {
        failures_[member] = {times, std::move(text)};
    }

    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

    void put_ComPortNo(std::int32_t port) override
    {
        port_ = port;
        Record("put_ComPortNo", std::to_string(port));
        if (passTo)
            passTo->put_ComPortNo(port);
    }
    bool ButtonAction(std::int16_t button) override
    {
        return Record("ButtonAction", std::to_string(button)) && Pass(&TBrickControl::ButtonAction, button);
    }
    bool MotorsOn(std::u16string_view list) override
    {
        return Record("MotorsOn", Narrow(list)) && Pass(&TBrickControl::MotorsOn, list);
    }
    bool MotorsOff(std::u16string_view list) override
    {
        return Record("MotorsOff", Narrow(list)) && Pass(&TBrickControl::MotorsOff, list);
    }
    bool MotorsForward(std::u16string_view list) override
    {
        return Record("MotorsForward", Narrow(list)) && Pass(&TBrickControl::MotorsForward, list);
    }
    bool MotorsBackward(std::u16string_view list) override
    {
        return Record("MotorsBackward", Narrow(list)) && Pass(&TBrickControl::MotorsBackward, list);
    }
    bool MotorsPower(std::u16string_view list, std::int16_t mode, std::int16_t level) override
    {
        return Record("MotorsPower", Narrow(list) + "," + std::to_string(mode) + "," + std::to_string(level)) &&
               Pass(&TBrickControl::MotorsPower, list, mode, level);
    }
    bool OpenLink() override
    {
        Record("OpenLink", "");
        if (passTo)
            return passTo->OpenLink();
        return answeringPort && *answeringPort == port_;
    }
    bool CloseLink() override { return Record("CloseLink", "") && Pass(&TBrickControl::CloseLink); }

private:
    struct Failure {
        int times;
        std::string text;
    };

    static std::string Narrow(std::u16string_view text) { return {text.begin(), text.end()}; }

    template <typename... Args>
    bool Pass(bool (TBrickControl::*member)(Args...), auto... args)
    {
        return passTo ? (passTo->*member)(args...) : true;
    }

    bool Record(const std::string& member, const std::string& args)
    {
        const std::string call = member + "(" + args + ")";
        calls.push_back(call);
        if (during)
            during(call);
        if (failAtIndex && *failAtIndex == calls.size() - 1)
            throw BrickError("The brick failed.");
        for (const std::string& key : {call, member}) {
            auto failure = failures_.find(key);
            if (failure != failures_.end() && failure->second.times > 0) {
                --failure->second.times;
                throw BrickError(failure->second.text);
            }
        }
        return true;
    }

    std::int32_t port_ = 0;
    std::map<std::string, Failure> failures_;
};

// A joystick whose next reading the test sets; an empty one fails the read.
struct ScriptedJoystick : JoystickReader {
    std::optional<JoyReading> next = JoyReading{32768, 32768, 0, 0};
    std::optional<JoyReading> Read() override { return next; }
};

// A link's care that counts its steps, hands out the reports a test queues,
// oldest first, says the link is lost when told to, and that a report now says
// what the test has it become.
class ScriptedCare final : public LinkCare {
public:
    int steps = 0;
    std::deque<std::string> reports;
    bool lost = false;
    std::map<std::string, std::optional<std::string>> becomes;

    void Care() override { ++steps; }
    std::optional<std::string> TakeReport() override
    {
        if (reports.empty())
            return std::nullopt;
        std::string report = std::move(reports.front());
        reports.pop_front();
        return report;
    }
    bool LinkLost() const override { return lost; }
    std::optional<std::string> ReportNow(const std::string& report) const override
    {
        const auto found = becomes.find(report);
        return found == becomes.end() ? std::optional<std::string>(report) : found->second;
    }
};

// A window stand-in that writes its timer and message events into the same log
// as the brick, so tests see the order of everything a handler did.
class RecordingHost : public FormHost {
public:
    explicit RecordingHost(std::vector<std::string>& log) : log_(log) {}

    bool timerRunning = true;

    void StartTimer() override
    {
        timerRunning = true;
        log_.push_back("StartTimer");
    }
    void StopTimer() override
    {
        timerRunning = false;
        log_.push_back("StopTimer");
    }
    void ShowJoystickMissing() override { log_.push_back(std::string("Message: ") + kJoystickMissingText); }

private:
    std::vector<std::string>& log_;
};

// The window's handlers over a recording brick and window stand-in, which log
// into one list, with a scripted stick.
struct RecordedForm {
    DriveState state;
    RecordingBrick brick;
    RecordingHost host{brick.calls};
    ScriptedJoystick joystick;
    JoystickFormLogic form{state, brick, joystick, host};
};

}  // namespace dorvane::testing
