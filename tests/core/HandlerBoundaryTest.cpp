#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/BrickControl.h"
#include "core/HandlerBoundary.h"

namespace dorvane {
namespace {

using Log = std::vector<std::string>;

// Writes each box into the log; `whileOpen` runs while the box is on screen.
class RecordingReport : public HandlerReport {
public:
    explicit RecordingReport(Log& log) : log_(log) {}

    std::function<void()> whileOpen;

    void ShowHandlerError(const std::string& text) override
    {
        log_.push_back("Report: " + text);
        if (whileOpen)
            whileOpen();
        log_.push_back("Report closed");
    }

private:
    Log& log_;
};

class HandlerBoundaryTest : public ::testing::Test {
protected:
    Log log;
    RecordingReport report{log};
    HandlerBoundary boundary{report};

    bool Tick() { return boundary.RunTick([this] { log.push_back("tick"); }); }
};

TEST_F(HandlerBoundaryTest, AnswersWhetherTheHandlerRanToItsEnd)
{
    EXPECT_TRUE(boundary.Run([this] { log.push_back("handler"); }));
    EXPECT_FALSE(boundary.Run([this] {
        log.push_back("first call");
        throw BrickError("The brick failed.");
    }));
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
    EXPECT_THROW(boundary.Run([] { throw 42; }), int);
    EXPECT_FALSE(boundary.HandlerRunning()) << "else every later tick would be dropped";
    EXPECT_TRUE(Tick());
}

}  // namespace
}  // namespace dorvane
