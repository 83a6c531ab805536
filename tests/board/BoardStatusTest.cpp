/*
 * Checks what BoardStatus tells the user as events reach it: the state of the link, motors,
 * outputs, failsafe, restarts and battery, and the reports given in boxes. A test row is a list of
 * short event texts and one expected line. A Player turns each text into calls on its own
 * BoardStatus, whose clock moves only when a "wait" is played, so times come out exact. Afterwards
 * Summary or BatterySummary prints the status as one line, which is compared whole. One table
 * covers the link and the motors, the other the battery, where boxes are taken after each event.
 */
#include <chrono>
#include <cmath>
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

// The origin of the test's clock. At subtracts it again, so its own value never shows in an
// expected line; rows speak only of seconds since the start.
const Status::Time kStart{std::chrono::hours(24 * 365 * 50)};

// Seconds since the test's start: "5s".
std::string At(const std::optional<Status::Time>& when)
{
    if (!when)
        return "never";
    // The cast to seconds cuts off fractions, so a time 2.5 s after the start would print as "2s".
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*when - kStart).count()) + "s";
}

// The Name functions are overloads, chosen by the enum's type. Their switches have no default, so
// a compiler that warns of unhandled enumerators points here when one is added.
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
    // Reached only by a value that matches none of the cases above; it also gives the function a
    // return on each path.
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
    // Only the beginning is compared where a report may go on with more text. The port's path is
    // part of it, so it has to match the one Player uses.
    if (report.starts_with("The link to the board on /dev/ttyACM0 was lost; reconnecting."))
        return "loss";
    if (report.starts_with("The board restarted 3 times in 10 seconds; its motors stay stopped."))
        return "loop";
    if (report.starts_with("The board stopped its motors: it heard nothing from the program for 0.5 s."))
        return "failsafe";
    // This report is compared whole, so any added or changed word makes it fall through to the
    // end.
    if (report == "The board on /dev/ttyACM0 is back; its motors stay stopped.")
        return "back";
    // The prefix is 30 characters long, so the voltage starts at index 30; six characters take in
    // "6.40 V". A voltage of two digits before the point would be cut short.
    if (report.starts_with("The vehicle's battery is low: "))
        return "battery " + report.substr(30, 6);
    // An unrecognised report is returned in full, so that a failing row shows the text that did
    // not match.
    return report;
}

// The status in one line: "open | held comeback 5s | A held 4, B held 4, C held 4 | failsafe none
// (warning) | restarts 1 restored | box loss, now back", with each box the user was given, and
// what it should say now: the same, another report, or nothing ("gone").
std::string Summary(const Status& status, bool searching, const std::vector<std::string>& boxes)
{
    std::ostringstream out;
    // The status does not hold whether a search is running; the caller passes it in with each
    // query.
    const Status::Link link = status.link(searching);
    out << Name(link.state);
    // The time is printed only if the link carries one. The rows expect it for a silent and a
    // reconnecting link, but not for an open or a lost one.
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
    // The hold is dereferenced without a check, so a Held state must come with its hold set.
    case Status::MotorsState::Held: out << "held " << Name(motors.hold->cause) << ' ' << At(motors.hold->since); break;
    case Status::MotorsState::AsCommanded: out << "as commanded"; break;
    }
    out << " |";
    for (std::size_t index = 0; index < kOutputCount; ++index) {
        const Status::Output& output = status.output(index);
        // Adding the index to 'A' gives an integer, which would print as a number; the cast back
        // to char makes 0, 1, 2 print as A, B, C.
        out << (index ? ", " : " ") << static_cast<char>('A' + index) << ' ' << Name(output.motion) << ' '
            << output.power;
    }
    const Status::Failsafe& failsafe = status.failsafe();
    out << " | failsafe " << Name(failsafe.state);
    // The time of the trip is kept apart from the time of the hold. A board held since 2 s that
    // trips at 3 s prints "held comeback 2s" and "tripped 3s".
    if (failsafe.trippedAt)
        out << ' ' << At(failsafe.trippedAt);
    out << " (" << Name(failsafe.emphasis) << ")";
    const Status::Restarts& restarts = status.restarts();
    // "stopped" is tested first, so a loop whose pins have come back still reads "stopped". In the
    // row where a command drives afterwards, the same three restarts read "restored".
    if (restarts.count > 0) {
        out << " | restarts " << restarts.count << ' ' << At(restarts.last)
            << (restarts.stopped ? " stopped" : restarts.restored ? " restored" : " restoring");
    }
    for (const std::string& box : boxes) {
        // Each box keeps the text the user was first given, and the status is asked what has
        // become of it. No answer prints "gone", a different text prints its kind after "now", and
        // the same text adds nothing.
        const std::optional<std::string> now = status.ReportNow(box);
        out << " | box " << Kind(box) << (!now ? ", gone" : *now != box ? ", now " + Kind(*now) : "");
    }
    return out.str();
}

// Both tables use this type. The expected line is compared character by character, so a change to
// the wording or the separators of a summary touches each row that shows it.
struct Row {
    const char* name;
    std::vector<std::string> events;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of Row. Without it a failing row would be shown as raw bytes.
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
    // The clock captures this and reads now_ at each call, so a later "wait" is seen at once. For
    // the same reason a Player has to stay at the address where it was built.
    explicit Player(const firmata::BoardConfig& wiring = firmata::BoardConfig::BuiltIn())
        : status_(wiring, [this] { return now_; })
    {
    }

    void Play(const std::string& event)
    {
        std::istringstream words(event);
        std::string verb;
        std::string arg;
        words >> verb;
        // The rest of the text becomes the argument, and the first word alone picks the branch:
        // "pins back" is known by "pins", "no failsafe" by "no". A one-word event leaves arg
        // empty.
        std::getline(words >> std::ws, arg);
        if (verb == "open" || verb == "comeback") {
            ports_[0].finding = Finding::Open;
            status_.PortsChanged(ports_);
            // The two events differ only in the last argument: true for a board found by a search,
            // false for a lost link opened again. The rows expect the motors "as commanded" after
            // the first and "held comeback" after the second.
            status_.Opened(1, {"/dev/ttyACM0", "Arduino Uno"}, {"StandardFirmata.ino", 2, 5, 2, 5}, verb == "open");
        } else if (verb == "lose" || verb == "fail") {
            ports_[0] = {{"/dev/ttyACM0", "Arduino Uno"}, Finding::Lost, "The board has gone away (unplugged?)."};
            status_.PortsChanged(ports_);
            // The flag tells whether the loss is to be reported in a box. After "fail" it is
            // false, and the row that then plays "box" expects none.
            status_.Lost("/dev/ttyACM0", verb == "lose");
        } else if (verb == "reconnect") {
            // The schedule entry carries the present time, so "since" is that of the latest
            // attempt played: a loss at 3 s, then "wait 2" and "reconnect 3", reads "since 5s, 3
            // attempts".
            status_.Reconnect(ReconnectSchedule::Reconnecting{now_, std::stoi(arg)});
        } else if (verb == "silent") {
            status_.Silent(now_);
        } else if (verb == "speak") {
            status_.Silent(std::nullopt);
        } else if (verb == "restart" || verb == "loop") {
            // A "loop" is a restart too and is counted before the loop is declared, so "restart",
            // "restart", "loop" makes three restarts.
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
            // Whether the motors are held already is read before the trip itself can change it. In
            // the row that trips during a comeback, the hold keeps its first cause and time.
            status_.Tripped(status_.motors().state == Status::MotorsState::Held);
        } else if (verb == "suspend") {
            status_.Suspended();
        } else if (verb == "drive") {
            status_.Drove();
        } else if (verb == "on") {
            // The letter gives the index, 'A' being 0 and 'C' 2. There is no range check, so a row
            // may name only existing outputs.
            outputs_[static_cast<std::size_t>(arg[0] - 'A')].on = true;
            status_.OutputsChanged(outputs_);
        } else if (verb == "power") {
            const auto level = static_cast<std::int16_t>(std::stoi(arg));
            // Only A and C get the level here; B is left alone. That B still reads "off 4" in the
            // rows shows the level reaching it through PowerAsked.
            for (std::size_t index : {0U, 2U})
                outputs_[index].power = level;
            status_.PowerAsked(level);
            status_.OutputsChanged(outputs_);
        } else if (verb == "close") {
            // The player's copy is cleared first, so that OutputsChanged passes on outputs at
            // their defaults. The slider's level is not asked anew, which is why a closed link
            // after "power 4" still shows 4.
            outputs_ = {};
            ports_[0].finding = Finding::Closed;
            status_.PortsChanged(ports_);
            status_.OutputsChanged(outputs_);
            status_.Closed();
        } else if (verb == "search") {
            // Only the player's flag changes; the status sees the search when Summary passes the
            // flag on.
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
            // This moves the clock and calls nothing on the status. Rounding to milliseconds keeps
            // a decimal such as 2.9 from ending up one short through its binary form.
            now_ += std::chrono::milliseconds(std::llround(std::stod(arg) * 1000));
        } else if (verb == "read") {
            // Rows give volts and the status takes millivolts: "read 6.4" passes 6400.
            status_.BatteryRead(static_cast<std::uint32_t>(std::llround(std::stod(arg) * 1000)));
        } else if (verb == "aged") {
            status_.BatteryAged();
        } else {
            // The failure is not fatal: the remaining events still play, but a misspelt event
            // cannot let its row pass.
            ADD_FAILURE() << "unknown event " << event;
        }
    }

    std::string Summary() const { return dorvane::Summary(status_, searching_, boxes_); }
    const Status& status() const { return status_; }
    const std::vector<std::string>& boxes() const { return boxes_; }

private:
    Status::Time now_ = kStart;
    bool searching_ = false;
    std::vector<std::string> boxes_;
    // Handed over whole at each change. Events on the link edit entry 0, which is port 1;
    // "nothing" marks all of them as without a device.
    std::array<PortStatus, kComPortCount> ports_{};
    // "on" and "power" each edit their part and send the whole array, so earlier settings stay in
    // force until "close" clears them.
    std::array<OutputState, kOutputCount> outputs_{};
    // Declared last because members are built in order: its clock reads now_, which must have its
    // value by then.
    Status status_;
};

class BoardStatusTest : public ::testing::TestWithParam<Row> {};

// Each row starts with a new Player, so no state or time carries over from another.
TEST_P(BoardStatusTest, EventsMakeTheStatus)
{
    Player player;
    for (const std::string& event : GetParam().events)
        player.Play(event);
    EXPECT_EQ(player.Summary(), GetParam().expected);
}

// Outputs A and C are the stick's, at the slider's level 4; B is not in use.
const std::vector<std::string> kDriving{"open", "power 4", "on A", "on C", "no failsafe"};

// The common start takes no time, so a row's waits count from 0 s. The shared list is copied, not
// changed.
std::vector<std::string> Driving(std::vector<std::string> then)
{
    std::vector<std::string> events = kDriving;
    events.insert(events.end(), then.begin(), then.end());
    return events;
}

// Times in the expected lines are the sums of the waits before the event. In the restart loop row,
// restarts fall at 0 s, 1 s and 2 s, so both the hold and the last restart read 2s. For the
// replug, 3 s before the loss and 4 s after it give "held comeback 7s". A comeback also drops what
// was known of the failsafe: the driving rows start at "none" and return to "asking".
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
        // GoogleTest accepts only letters, digits and underscores in a test's name, and names must
        // be unique within the suite. Two rows that differ only in punctuation would therefore
        // clash.
        std::string name;
        // The cast is needed because std::isalnum is undefined for negative values, which a plain
        // char outside ASCII can have.
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A 2S LiPo on A0 through a divider of 3: full at 8.4 V, empty at 6.6 V, warned
// of again once back at 20 %, 6.96 V.
firmata::BoardConfig BatteryWiring()
{
    // From empty to full is 1.8 V, so 7.5 V is 0.9 / 1.8 = 50 %. The rows lie on both sides of the
    // 20 % mark: 6.9 V is about 17 % and stays low, 7.0 V is about 22 % and ends it.
    return firmata::ParseBoardConfig("[battery]\npin = A0\ndivider = 3\nfull = 8.4\nempty = 6.6\n", "board.conf");
}

// "open | battery 6.30 V 0% low (warning) | box battery 6.40 V".
std::string BatterySummary(const Player& player)
{
    const Status::Battery& battery = player.status().battery();
    std::ostringstream out;
    out << Name(player.status().link().state) << " | battery ";
    switch (battery.state) {
    case Status::BatteryState::None: out << "none"; break;
    case Status::BatteryState::NoReading: out << "no reading"; break;
    case Status::BatteryState::Reading:
        out << firmata::VoltsText(battery.millivolts) << ' ' << battery.level << '%' << (battery.low ? " low" : "");
        break;
    }
    out << " (" << Name(battery.emphasis) << ")";
    for (const std::string& box : player.boxes()) {
        // Only whether the report still holds is printed; unlike in Summary, a text that has
        // changed since is not marked.
        const std::optional<std::string> now = player.status().ReportNow(box);
        out << " | box " << Kind(box) << (!now ? ", gone" : "");
    }
    return out.str();
}

// A type of its own gives the battery rows their own suite, though the parameter is the same Row.
class BatteryStatusTest : public ::testing::TestWithParam<Row> {};

TEST_P(BatteryStatusTest, ReadingsMakeTheBatterysLine)
{
    Player player(BatteryWiring());
    for (const std::string& event : GetParam().events) {
        player.Play(event);
        // What a box would show is taken as soon as it is there.
        player.Play("box");
    }
    EXPECT_EQ(BatterySummary(player), GetParam().expected);
}

// Below empty for the two seconds that make it low, the first box given at 6.40 V.
const std::vector<std::string> kRunDown{"open", "read 7.0", "wait 0.5", "read 6.5", "wait 1", "read 6.5", "wait 1", "read 6.4"};

// In the common start the voltage is below 6.6 V from 0.5 s on, at 1.5 s and at 2.5 s. The two
// seconds are up with the last reading, so the box names 6.40 V and not 6.50 V.
std::vector<std::string> RunDown(std::vector<std::string> then)
{
    std::vector<std::string> events = kRunDown;
    events.insert(events.end(), then.begin(), then.end());
    return events;
}

// In the motor's start row, 6.7 V at 2 s breaks the run below empty just as it would reach two
// seconds, and the count begins again. Once low, the battery stays so through a loss and a
// comeback, without a second box; after "close" and "open" it must be below empty for two seconds
// again, which gives one. When a reading ages out at 3 s, the warning goes but the box still
// holds. Without a name generator these tests are numbered.
INSTANTIATE_TEST_SUITE_P(
    Table, BatteryStatusTest,
    ::testing::Values(
        Row{"no reading before the board reports one", {"open"}, "open | battery no reading (off)"},
        Row{"nothing is read without a link", {"read 7.5"}, "closed | battery no reading (off)"},
        Row{"a reading with its level between empty and full", {"open", "read 7.5"}, "open | battery 7.50 V 50% (plain)"},
        Row{"past full and below empty the level stays within 0 and 100", {"open", "read 8.7", "read 6.0"},
            "open | battery 6.00 V 0% (plain)"},
        Row{"full", {"open", "read 8.7"}, "open | battery 8.70 V 100% (plain)"},
        Row{"a reading grown old is no reading", {"open", "read 7.5", "wait 2.9", "aged"}, "open | battery 7.50 V 50% (plain)"},
        Row{"a reading three seconds old is gone", {"open", "read 7.5", "wait 3", "aged"}, "open | battery no reading (off)"},
        Row{"a lost link forgets the reading", {"open", "read 7.5", "fail"}, "lost | battery no reading (off)"},
        Row{"closed, the same", {"open", "read 7.5", "close"}, "closed | battery no reading (off)"},
        Row{"a motor's start that pulls it below empty for a moment warns of nothing",
            {"open", "read 6.5", "wait 1.5", "read 6.5", "wait 0.5", "read 6.7", "wait 1", "read 6.5"},
            "open | battery 6.50 V 0% (plain)"},
        Row{"below empty for two seconds: low, with one box", kRunDown,
            "open | battery 6.40 V 0% low (warning) | box battery 6.40 V"},
        Row{"staying below empty, no further box", RunDown({"wait 5", "read 6.3", "wait 5", "read 6.2"}),
            "open | battery 6.20 V 0% low (warning) | box battery 6.40 V"},
        Row{"recovering a little as the motors stop is still low, and warns no more",
            RunDown({"read 6.9", "wait 1", "read 6.5", "wait 3", "read 6.4"}),
            "open | battery 6.40 V 0% low (warning) | box battery 6.40 V"},
        Row{"a battery changed is no longer low, and its box is untrue", RunDown({"read 8.4"}),
            "open | battery 8.40 V 100% (plain) | box battery 6.40 V, gone"},
        Row{"risen to 20 %, the next fall warns again",
            RunDown({"read 7.0", "wait 1", "read 6.5", "wait 2", "read 6.3"}),
            "open | battery 6.30 V 0% low (warning) | box battery 6.40 V | box battery 6.30 V"},
        Row{"no reading while it is low shows no warning", RunDown({"wait 3", "aged"}),
            "open | battery no reading (off) | box battery 6.40 V"},
        Row{"back after a loss it is still low, told once", RunDown({"fail", "comeback", "read 6.4", "wait 3", "read 6.4"}),
            "open | battery 6.40 V 0% low (warning) | box battery 6.40 V"},
        Row{"a link found afresh warns anew", RunDown({"close", "open", "read 6.4", "wait 2", "read 6.4"}),
            "open | battery 6.40 V 0% low (warning) | box battery 6.40 V | box battery 6.40 V"}));

// A plain TEST, so the player has the built-in wiring instead of BatteryWiring. A reading over an
// open link must then change nothing: the state is "none", not "no reading".
TEST(BatteryStatusTest, AWiringWithoutABatteryShowsNone)
{
    Player player;
    player.Play("open");
    player.Play("read 7.5");
    EXPECT_EQ(BatterySummary(player), "open | battery none (off)");
}

}  // namespace
}  // namespace dorvane
