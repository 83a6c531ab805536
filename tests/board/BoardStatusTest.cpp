#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/BoardStatus.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using Status = BoardStatus;
using Finding = PortFinding;

const Status::Time kStart{std::chrono::hours(24 * 365 * 50)};

// Seconds since the test's start: "5s".
std::string At(const std::optional<Status::Time>& when)
{
    if (!when)
        return "never";
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*when - kStart).count()) + "s";
}

const char* Name(Status::LinkState state)
{
    switch (state) {
    case Status::LinkState::Closed: return "closed";
    case Status::LinkState::Searching: return "searching";
    case Status::LinkState::NoBoard: return "no board";
    case Status::LinkState::Open: return "open";
    case Status::LinkState::Silent: return "silent";
    case Status::LinkState::Lost: return "lost";
    case Status::LinkState::Reconnecting: return "reconnecting";
    }
    return "?";
}

const char* Name(Status::Motion motion)
{
    switch (motion) {
    case Status::Motion::Running: return "running";
    case Status::Motion::Off: return "off";
    case Status::Motion::Held: return "held";
    case Status::Motion::Restarting: return "restarting";
    case Status::Motion::Unknown: return "unknown";
    }
    return "?";
}

const char* Name(Status::HoldCause cause)
{
    switch (cause) {
    case Status::HoldCause::Comeback: return "comeback";
    case Status::HoldCause::Failsafe: return "failsafe";
    case Status::HoldCause::RestartLoop: return "restart loop";
    case Status::HoldCause::Suspend: return "suspend";
    }
    return "?";
}

const char* Name(Status::FailsafeState state)
{
    switch (state) {
    case Status::FailsafeState::NotKnown: return "-";
    case Status::FailsafeState::Asking: return "asking";
    case Status::FailsafeState::Armed: return "armed";
    case Status::FailsafeState::None: return "none";
    case Status::FailsafeState::Tripped: return "tripped";
    }
    return "?";
}

const char* Name(Status::Emphasis emphasis)
{
    switch (emphasis) {
    case Status::Emphasis::Plain: return "plain";
    case Status::Emphasis::Busy: return "busy";
    case Status::Emphasis::Off: return "off";
    case Status::Emphasis::Good: return "good";
    case Status::Emphasis::Running: return "running";
    case Status::Emphasis::Warning: return "warning";
    case Status::Emphasis::Trouble: return "trouble";
    case Status::Emphasis::Failed: return "failed";
    }
    return "?";
}

// A box's report by what it tells: "loss", "loop", "failsafe".
std::string Kind(const std::string& report)
{
    if (report.starts_with("The link to the board on /dev/ttyACM0 was lost; reconnecting."))
        return "loss";
    if (report.starts_with("The board restarted 3 times in 10 seconds; its motors stay stopped."))
        return "loop";
    if (report.starts_with("The board stopped its motors: it heard nothing from the program for 0.5 s."))
        return "failsafe";
    if (report == "The board on /dev/ttyACM0 is back; its motors stay stopped.")
        return "back";
    return report;
}

// The status in one line: "open | held comeback 5s | A held 4, B held 4, C held 4 | failsafe none
// (warning) | restarts 1 restored | box loss, now back", with each box the user was given, and
// what it should say now: the same, another report, or nothing ("gone").
std::string Summary(const Status& status, bool searching, const std::vector<std::string>& boxes)
{
    std::ostringstream out;
    const Status::Link link = status.link(searching);
    out << Name(link.state);
    if (link.since)
        out << " since " << At(link.since);
    if (link.state == Status::LinkState::Reconnecting)
        out << ", " << link.attempts << " attempts";
    const Status::Motors& motors = status.motors();
    out << " | ";
    switch (motors.state) {
    case Status::MotorsState::NoLink: out << "no link"; break;
    case Status::MotorsState::Unknown: out << "unknown"; break;
    case Status::MotorsState::Restarting: out << "restarting"; break;
    case Status::MotorsState::Held: out << "held " << Name(motors.hold->cause) << ' ' << At(motors.hold->since); break;
    case Status::MotorsState::AsCommanded: out << "as commanded"; break;
    }
    out << " |";
    for (std::size_t index = 0; index < kOutputCount; ++index) {
        const Status::Output& output = status.output(index);
        out << (index ? ", " : " ") << static_cast<char>('A' + index) << ' ' << Name(output.motion) << ' '
            << output.power;
    }
    const Status::Failsafe& failsafe = status.failsafe();
    out << " | failsafe " << Name(failsafe.state);
    if (failsafe.trippedAt)
        out << ' ' << At(failsafe.trippedAt);
    out << " (" << Name(failsafe.emphasis) << ")";
    const Status::Restarts& restarts = status.restarts();
    if (restarts.count > 0) {
        out << " | restarts " << restarts.count << ' ' << At(restarts.last)
            << (restarts.stopped ? " stopped" : restarts.restored ? " restored" : " restoring");
    }
    for (const std::string& box : boxes) {
        const std::optional<std::string> now = status.ReportNow(box);
        out << " | box " << Kind(box) << (!now ? ", gone" : *now != box ? ", now " + Kind(*now) : "");
    }
    return out.str();
}

struct Row {
    const char* name;
    std::vector<std::string> events;
    std::string expected;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// Plays events written as "open" (a search found the board on port 1), "comeback"
// (a lost link opened again), "lose" (told in a box), "fail" (a command found the
// link lost, and said so), "reconnect 3" (the third attempt), "silent" (nothing
// heard since now), "speak", "restart", "loop" (a restart that closes a loop),
// "pins back", "armed", "no failsafe", "trip", "suspend", "drive" (a command
// changed an output), "on A", "power 4", "close", "search", "nothing" (it found no
// board), "wait 5" (seconds go by), "box" (the user is given the next report).
class Player {
public:
    Player() : status_(firmata::BoardConfig::BuiltIn(), [this] { return now_; }) {}

    void Play(const std::string& event)
    {
        std::istringstream words(event);
        std::string verb;
        std::string arg;
        words >> verb;
        std::getline(words >> std::ws, arg);
        if (verb == "open" || verb == "comeback") {
            ports_[0].finding = Finding::Open;
            status_.PortsChanged(ports_);
            status_.Opened(1, {"/dev/ttyACM0", "Arduino Uno"}, {"StandardFirmata.ino", 2, 5, 2, 5}, verb == "open");
        } else if (verb == "lose" || verb == "fail") {
            ports_[0] = {{"/dev/ttyACM0", "Arduino Uno"}, Finding::Lost, "The board has gone away (unplugged?)."};
            status_.PortsChanged(ports_);
            status_.Lost("/dev/ttyACM0", verb == "lose");
        } else if (verb == "reconnect") {
            status_.Reconnect(ReconnectSchedule::Reconnecting{now_, std::stoi(arg)});
        } else if (verb == "silent") {
            status_.Silent(now_);
        } else if (verb == "speak") {
            status_.Silent(std::nullopt);
        } else if (verb == "restart" || verb == "loop") {
            status_.Restarted();
            if (verb == "loop")
                status_.RestartLoop();
        } else if (verb == "pins") {
            status_.PinsConfirmed();
        } else if (verb == "armed") {
            status_.FailsafeKnown(firmata::LinkMachine::Failsafe::Armed);
        } else if (verb == "no") {
            status_.FailsafeKnown(firmata::LinkMachine::Failsafe::None);
        } else if (verb == "trip") {
            status_.Tripped(status_.motors().state == Status::MotorsState::Held);
        } else if (verb == "suspend") {
            status_.Suspended();
        } else if (verb == "drive") {
            status_.Drove();
        } else if (verb == "on") {
            outputs_[static_cast<std::size_t>(arg[0] - 'A')].on = true;
            status_.OutputsChanged(outputs_);
        } else if (verb == "power") {
            const auto level = static_cast<std::int16_t>(std::stoi(arg));
            for (std::size_t index : {0U, 2U})
                outputs_[index].power = level;
            status_.PowerAsked(level);
            status_.OutputsChanged(outputs_);
        } else if (verb == "close") {
            outputs_ = {};
            ports_[0].finding = Finding::Closed;
            status_.PortsChanged(ports_);
            status_.OutputsChanged(outputs_);
            status_.Closed();
        } else if (verb == "search") {
            searching_ = true;
        } else if (verb == "nothing") {
            for (auto& port : ports_)
                port.finding = Finding::NoDevice;
            status_.PortsChanged(ports_);
            searching_ = false;
        } else if (verb == "box") {
            if (const auto report = status_.TakeReport())
                boxes_.push_back(*report);
        } else if (verb == "wait") {
            now_ += std::chrono::seconds(std::stoi(arg));
        } else {
            ADD_FAILURE() << "unknown event " << event;
        }
    }

    std::string Summary() const { return dorvane::Summary(status_, searching_, boxes_); }

private:
    Status::Time now_ = kStart;
    bool searching_ = false;
    std::vector<std::string> boxes_;
    std::array<PortStatus, kComPortCount> ports_{};
    std::array<OutputState, kOutputCount> outputs_{};
    Status status_;
};

class BoardStatusTest : public ::testing::TestWithParam<Row> {};

TEST_P(BoardStatusTest, EventsMakeTheStatus)
{
    Player player;
    for (const std::string& event : GetParam().events)
        player.Play(event);
    EXPECT_EQ(player.Summary(), GetParam().expected);
}

// Outputs A and C are the stick's, at the slider's level 4; B is not in use.
const std::vector<std::string> kDriving{"open", "power 4", "on A", "on C", "no failsafe"};

std::vector<std::string> Driving(std::vector<std::string> then)
{
    std::vector<std::string> events = kDriving;
    events.insert(events.end(), then.begin(), then.end());
    return events;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardStatusTest,
    ::testing::Values(
        Row{"before any search", {}, "closed | no link | A off 7, B off 7, C off 7 | failsafe - (off)"},
        Row{"searching", {"search"}, "searching | no link | A off 7, B off 7, C off 7 | failsafe - (off)"},
        Row{"a search that found nothing", {"search", "nothing"},
            "no board | no link | A off 7, B off 7, C off 7 | failsafe - (off)"},
        Row{"with no board, every output shows the slider's level", {"power 4"},
            "closed | no link | A off 4, B off 4, C off 4 | failsafe - (off)"},
        Row{"just found: the failsafe is asked", {"open"},
            "open | as commanded | A off 7, B off 7, C off 7 | failsafe asking (plain)"},
        Row{"driving on StandardFirmata: no failsafe is a warning; the unused output shows the level it would use",
            kDriving, "open | as commanded | A running 4, B off 4, C running 4 | failsafe none (warning)"},
        Row{"our firmware: armed", {"open", "armed"},
            "open | as commanded | A off 7, B off 7, C off 7 | failsafe armed (good)"},
        Row{"lost: nothing is known, however it was", Driving({"wait 3", "lose"}),
            "lost | unknown | A unknown 4, B unknown 4, C unknown 4 | failsafe - (off)"},
        Row{"reconnecting since when, how often", Driving({"wait 3", "lose", "reconnect 1", "wait 2", "reconnect 3"}),
            "reconnecting since 5s, 3 attempts | unknown | A unknown 4, B unknown 4, C unknown 4 | failsafe - (off)"},
        Row{"a replug: back held stopped, with its cause and time",
            Driving({"wait 3", "lose", "reconnect 1", "wait 4", "comeback"}),
            "open | held comeback 7s | A held 4, B held 4, C held 4 | failsafe asking (plain)"},
        Row{"a replug after a restored restart blames the replug, not the restart",
            Driving({"restart", "pins", "wait 10", "lose", "reconnect 1", "wait 2", "comeback"}),
            "open | held comeback 12s | A held 4, B held 4, C held 4 | failsafe asking (plain) | restarts 1 0s restored"},
        Row{"held until a command drives again", Driving({"lose", "comeback", "wait 30", "drive"}),
            "open | as commanded | A running 4, B off 4, C running 4 | failsafe asking (plain)"},
        Row{"a silent board's outputs are not shown running", Driving({"wait 2", "silent"}),
            "silent since 2s | restarting | A restarting 4, B restarting 4, C restarting 4 | failsafe none (warning)"},
        Row{"a StandardFirmata reset: restarting until its pins are back",
            Driving({"silent", "wait 1", "speak", "restart"}),
            "open | restarting | A restarting 4, B restarting 4, C restarting 4 | failsafe none (warning) | restarts 1 1s "
            "restoring"},
        Row{"a restart restored", Driving({"silent", "wait 1", "speak", "restart", "pins"}),
            "open | as commanded | A running 4, B off 4, C running 4 | failsafe none (warning) | restarts 1 1s restored"},
        Row{"a restart loop holds the motors, and the restarts say so",
            Driving({"restart", "pins", "wait 1", "restart", "pins", "wait 1", "loop", "pins"}),
            "open | held restart loop 2s | A held 4, B held 4, C held 4 | failsafe none (warning) | restarts 3 2s stopped"},
        Row{"a failsafe stop, held with its time", {"open", "armed", "power 4", "on A", "wait 9", "trip"},
            "open | held failsafe 9s | A held 4, B held 4, C held 4 | failsafe tripped 9s (trouble)"},
        Row{"a failsafe stop ends with a command", {"open", "armed", "on A", "trip", "drive"},
            "open | as commanded | A running 7, B off 7, C off 7 | failsafe armed (good)"},
        Row{"a trip while held for a comeback keeps the comeback's cause",
            {"open", "armed", "lose", "wait 2", "comeback", "armed", "wait 1", "trip"},
            "open | held comeback 2s | A held 7, B held 7, C held 7 | failsafe tripped 3s (trouble)"},
        Row{"a suspend", Driving({"wait 6", "suspend"}),
            "open | held suspend 6s | A held 4, B held 4, C held 4 | failsafe none (warning)"},
        Row{"closed: stopped", Driving({"close"}),
            "closed | no link | A off 4, B off 4, C off 4 | failsafe - (off)"},
        Row{"a lost link given up for a new search is still unknown", Driving({"lose", "close"}),
            "closed | unknown | A unknown 4, B unknown 4, C unknown 4 | failsafe - (off)"},
        Row{"a loss's box holds while the link is lost", Driving({"lose", "box", "reconnect 2"}),
            "reconnecting since 0s, 2 attempts | unknown | A unknown 4, B unknown 4, C unknown 4 | failsafe - (off) | box loss"},
        Row{"a loss's box turns into the board back and held once it is", Driving({"lose", "box", "reconnect 1", "comeback"}),
            "open | held comeback 0s | A held 4, B held 4, C held 4 | failsafe asking (plain) | box loss, now back"},
        Row{"the box of a loss and the board back goes once a command drives",
            Driving({"lose", "box", "comeback", "drive"}),
            "open | as commanded | A running 4, B off 4, C running 4 | failsafe asking (plain) | box loss, gone"},
        Row{"a loss a command said has no box", Driving({"fail", "box"}), "lost | unknown | A unknown 4, B unknown 4, C unknown 4 | failsafe - (off)"},
        Row{"a loss not given before the board is back is given as the board back", Driving({"lose", "comeback", "box"}),
            "open | held comeback 0s | A held 4, B held 4, C held 4 | failsafe asking (plain) | box back"},
        Row{"a loss not given before the board is back and driven is not given", Driving({"lose", "comeback", "drive", "box"}),
            "open | as commanded | A running 4, B off 4, C running 4 | failsafe asking (plain)"},
        Row{"a restart loop's box holds until a command drives again",
            Driving({"restart", "restart", "loop", "pins", "box"}), "open | held restart loop 0s | A held 4, B held 4, C held 4 | failsafe none (warning) | restarts 3 0s stopped | box loop"},
        Row{"a restart loop's box is untrue once driving", Driving({"restart", "restart", "loop", "pins", "box", "drive"}),
            "open | as commanded | A running 4, B off 4, C running 4 | failsafe none (warning) | restarts 3 0s restored | box loop, gone"},
        Row{"a failsafe stop's box is untrue once driving", {"open", "armed", "on A", "trip", "box", "drive"}, "open | as commanded | A running 7, B off 7, C off 7 | failsafe armed (good) | box failsafe, gone"},
        Row{"no box for a failsafe stop while held already, only the loss's, as the board back", {"open", "armed", "lose", "comeback", "armed", "trip", "box"},
            "open | held comeback 0s | A held 7, B held 7, C held 7 | failsafe tripped 0s (trouble) | box back"}),
    [](const ::testing::TestParamInfo<Row>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace dorvane
