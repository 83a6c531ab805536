/*
 * Drives a HandlerBoundary with a report that writes what a box would show into a log instead of
 * opening one. Handlers and ticks write to the same log, so the tests check the order of events as
 * well as the answers. Callbacks set on the report run while a box counts as open and call the
 * boundary again, as events arriving behind a box would. The cases cover failing handlers, dropped
 * ticks, care with its waiting reports, and a close that fails with the link lost or kept.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/BrickControl.h"
#include "core/HandlerBoundary.h"
#include "tests/support/RecordingBrick.h"

namespace dorvane {
namespace {

using Log = std::vector<std::string>;

// Writes each box into the log; `whileOpen` runs while the box is on screen.
class RecordingReport : public HandlerReport {
public:
    explicit RecordingReport(Log& log) : log_(log) {}

    std::function<void()> whileOpen;
    // Runs while a care report's box is open, given what says what it says now.
    std::function<void(const std::function<std::optional<std::string>()>&)> whileCareOpen;
    CloseChoice choice = CloseChoice::KeepOpen;

    void ShowHandlerError(const std::string& text) override
    {
        log_.push_back("Report: " + text);
        if (whileOpen)
            whileOpen();
        log_.push_back("Report closed");
    }
    // Ends in ShowHandlerError, so a care report leaves the same two log entries as a handler's
    // error and runs whileOpen as well, after whileCareOpen.
    void ShowCareReport(const std::string& text, const std::function<std::optional<std::string>()>& now) override
    {
        if (whileCareOpen)
            whileCareOpen(now);
        ShowHandlerError(text);
    }
    CloseChoice AskCloseAnyway(const std::string& text) override
    {
        log_.push_back("Ask: " + text);
        if (whileOpen)
            whileOpen();
        log_.push_back(choice == CloseChoice::CloseAnyway ? "Closed anyway" : "Kept open");
        return choice;
    }

private:
    Log& log_;
};

class HandlerBoundaryTest : public ::testing::Test {
protected:
    // The order of these three members matters: the report refers to the log and the boundary to
    // the report, so each is built after, and destroyed before, what it uses.
    Log log;
    RecordingReport report{log};
    HandlerBoundary boundary{report};

    // The answer tells whether the tick ran; a dropped tick gives false and leaves no log entry.
    bool Tick() { return boundary.RunTick([this] { log.push_back("tick"); }); }
};

TEST_F(HandlerBoundaryTest, AnswersWhetherTheHandlerRanToItsEnd)
{
    EXPECT_TRUE(boundary.Run([this] { log.push_back("handler"); }));
    EXPECT_FALSE(boundary.Run([this] {
        log.push_back("first call");
        throw BrickError("The brick failed.");
    }));
    // An exception that is no BrickError is reported with its own text too, as the log below
    // shows.
    EXPECT_FALSE(boundary.Run([] { throw std::logic_error("Not a brick's error."); }));
    EXPECT_EQ(log, (Log{"handler", "first call", "Report: The brick failed.", "Report closed",
                        "Report: Not a brick's error.", "Report closed"}));
    EXPECT_FALSE(boundary.HandlerRunning());
}

TEST_F(HandlerBoundaryTest, TickIsDroppedWhileAHandlerRunsAndRunsOtherwise)
{
    EXPECT_TRUE(Tick());
    EXPECT_TRUE(boundary.Run([this] {
        EXPECT_TRUE(boundary.HandlerRunning());
        EXPECT_FALSE(Tick()) << "a tick inside a brick call that runs the event loop";
        log.push_back("handler");
    }));
    EXPECT_TRUE(Tick());
    EXPECT_EQ(log, (Log{"tick", "handler", "tick"}));
}

TEST_F(HandlerBoundaryTest, ReportIsShownInsideTheFailingHandlerAndHoldsTicksOff)
{
    report.whileOpen = [this] {
        EXPECT_TRUE(boundary.HandlerRunning());
        EXPECT_FALSE(Tick()) << "no tick while the box is on screen";
    };
    // A failing tick shows one box, not one per tick.
    EXPECT_FALSE(boundary.RunTick([] { throw BrickError("Link lost."); }));
    EXPECT_FALSE(boundary.HandlerRunning());
    EXPECT_TRUE(Tick());
    EXPECT_EQ(log, (Log{"Report: Link lost.", "Report closed", "tick"}));
}

TEST_F(HandlerBoundaryTest, HandlersRunWhileABoxIsOpenAndTheOuterStillCounts)
{
    // A click reaches the window while the box is up: it runs, and may fail in turn.
    report.whileOpen = [this] {
        // The second failure opens a box through this same report; with the callback still set,
        // each nested box would fail again without end.
        report.whileOpen = nullptr;
        EXPECT_FALSE(boundary.Run([this] {
            log.push_back("click");
            throw BrickError("Second failure.");
        }));
        EXPECT_TRUE(boundary.Run([this] { log.push_back("click"); }));
        EXPECT_FALSE(Tick()) << "the first handler's box is still open";
    };
    EXPECT_FALSE(boundary.Run([] { throw BrickError("First failure."); }));
    EXPECT_EQ(log, (Log{"Report: First failure.", "click", "Report: Second failure.", "Report closed", "click",
                        "Report closed"}));
    EXPECT_TRUE(Tick());
}

TEST_F(HandlerBoundaryTest, AnErrorItDoesNotCatchStillEndsTheHandler)
{
    // An int is no std::exception, so it passes through Run unreported; the mark of a running
    // handler must still go as the stack unwinds.
    EXPECT_THROW(boundary.Run([] { throw 42; }), int);
    EXPECT_FALSE(boundary.HandlerRunning()) << "else every later tick would be dropped";
    EXPECT_TRUE(Tick());
}

// Care goes on behind every box, for the vehicle may be moving; what it found
// to tell waits until no box is open, and then comes one box at a time.
TEST_F(HandlerBoundaryTest, CareRunsBehindEveryBoxAndItsReportsWaitForNone)
{
    testing::ScriptedCare care;
    care.reports = {"Link lost.", "Restarted 3 times."};
    report.whileOpen = [&] {
        report.whileOpen = nullptr;
        // False means only that no report may be shown now: the care has still taken its step,
        // which is why steps is 1 below while both reports are still waiting.
        EXPECT_FALSE(boundary.RunCare(care)) << "another handler's box is open";
        boundary.ShowCareReport(care);
    };
    EXPECT_FALSE(boundary.Run([] { throw BrickError("Power refused."); }));
    EXPECT_EQ(care.steps, 1);
    EXPECT_EQ(care.reports.size(), 2U);

    // The care's own box holds the next report, and the ticks, off.
    report.whileOpen = [&] {
        // This callback stays set, so it also runs in the second report's box further down.
        EXPECT_FALSE(boundary.RunCare(care));
        boundary.ShowCareReport(care);
        EXPECT_FALSE(Tick());
    };
    ASSERT_TRUE(boundary.RunCare(care));
    boundary.ShowCareReport(care);
    // One step behind the failed handler's box, one from the call above, and one from inside the
    // care's own box make 3.
    EXPECT_EQ(care.steps, 3);
    ASSERT_TRUE(boundary.RunCare(care));
    boundary.ShowCareReport(care);
    // No report is left by now, so this call adds nothing to the log.
    boundary.ShowCareReport(care);
    EXPECT_EQ(log, (Log{"Report: Power refused.", "Report closed", "Report: Link lost.", "Report closed",
                        "Report: Restarted 3 times.", "Report closed"}));
    EXPECT_FALSE(boundary.HandlerRunning());
}

// A loss's box says the board is back once it is: it asks the care, as long as it is open.
TEST_F(HandlerBoundaryTest, ACareReportsBoxAsksWhatItSaysNow)
{
    testing::ScriptedCare care;
    care.reports = {"Link lost.", "Restarted 3 times."};
    std::vector<std::optional<std::string>> said;
    report.whileCareOpen = [&](const std::function<std::optional<std::string>()>& now) {
        said.push_back(now());
        // Changed while the box is open: the first question got "Link lost.", the next gets
        // "Back.". For the second report the answer turns to nullopt, meaning there is nothing
        // left to say.
        care.becomes = {{"Link lost.", "Back."}, {"Restarted 3 times.", std::nullopt}};
        said.push_back(now());
    };
    ASSERT_TRUE(boundary.RunCare(care));
    boundary.ShowCareReport(care);
    // Without this the second box would get nullopt to its first question already, instead of its
    // own text.
    care.becomes.clear();
    boundary.ShowCareReport(care);
    EXPECT_EQ(said, (std::vector<std::optional<std::string>>{"Link lost.", "Back.", "Restarted 3 times.", std::nullopt}));
}

// NoCare hands RunClose a null care; the other two hand it one whose lost flag is false or true.
enum class Link { NoCare, Kept, Lost };

constexpr char kLostText[] = "The link was lost. Its outputs could not be stopped.";

struct CloseCase {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores and
    // must differ from the others.
    const char* name;
    bool closeFails;
    Link link;
    // Counts only when the user is asked. The rows that must not ask are set to CloseAnyway where
    // the close fails, so a wrongly consulted answer would show up as a true result.
    CloseChoice choice;
    bool closes;
    Log log;
};

void PrintTo(const CloseCase& row, std::ostream* out)
{
    *out << row.name;
}

// Takes the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class CloseTest : public HandlerBoundaryTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, AFailedCloseAsksOnlyWhenTheLinkIsLost)
{
    const CloseCase& row = GetParam();
    testing::ScriptedCare care;
    care.lost = row.link == Link::Lost;
    report.choice = row.choice;
    report.whileOpen = [this] { EXPECT_FALSE(Tick()) << "no tick while the box is open"; };

    // The last callback belongs to one outcome alone: the close failed, the link is lost and the
    // user keeps the window open. A failure without care or with the link kept also answers false,
    // but only reports the error and does not run it.
    const bool closes = boundary.RunClose(
        [&] {
            log.push_back("close");
            if (row.closeFails)
                throw BrickError(kLostText);
        },
        row.link == Link::NoCare ? nullptr : &care, [this] { log.push_back("polling again"); });
    EXPECT_EQ(closes, row.closes);
    EXPECT_EQ(log, row.log);
    EXPECT_FALSE(boundary.HandlerRunning());
}

// The first row has a lost link but a close that succeeds: nothing is asked and the answer is
// true, so the loss alone does not raise the question.
INSTANTIATE_TEST_SUITE_P(
    Close, CloseTest,
    ::testing::Values(
        CloseCase{"Closed", false, Link::Lost, CloseChoice::KeepOpen, true, {"close"}},
        CloseCase{"FailedWithoutCare",
                  true,
                  Link::NoCare,
                  CloseChoice::CloseAnyway,
                  false,
                  {"close", std::string("Report: ") + kLostText, "Report closed"}},
        CloseCase{"FailedWithTheLinkKept",
                  true,
                  Link::Kept,
                  CloseChoice::CloseAnyway,
                  false,
                  {"close", std::string("Report: ") + kLostText, "Report closed"}},
        CloseCase{"LostAndClosedAnyway",
                  true,
                  Link::Lost,
                  CloseChoice::CloseAnyway,
                  true,
                  {"close", std::string("Ask: ") + kLostText, "Closed anyway"}},
        CloseCase{"LostAndKeptOpen",
                  true,
                  Link::Lost,
                  CloseChoice::KeepOpen,
                  false,
                  {"close", std::string("Ask: ") + kLostText, "Kept open", "polling again"}}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane
