/*
 * Drives Handshake with invented board bytes and times passed in by hand, so no device and no real
 * waiting is involved. A test calls Questions(now) to take the bytes due to the board, then
 * Feed(bytes, now) with the reply. That order matters, since replies fed before the first
 * questions count for nothing. One table checks which reply sequences make a board believed and
 * another when the link falls quiet; single tests pin the asking times, early replies and a flood
 * of random bytes.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "firmata/Handshake.h"
#include "tests/support/FirmataBytes.h"
#include "tests/support/FirmataPrint.h"

namespace dorvane::firmata {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const Bytes kVersion{0xF9, 2, 3};
// Differs from kVersion only in the minor number, so a row that sends both shows which report was
// kept: Uno() expects {2, 3}, and holding on to this one would give {2, 5}.
const Bytes kOtherVersion{0xF9, 2, 5};
const Bytes kFirmware = testbytes::FirmwareReply(2, 3, "StandardFirmata.ino");
const Bytes kCapabilities = testbytes::CapabilityReply(testbytes::UnoCapabilities());

// Compared byte for byte with what Handshake returns, so the order of the three questions is
// checked as well as their presence.
Bytes Questions() { return testbytes::Join({AskVersion(), AskFirmware(), AskCapabilities()}); }

BoardIdentity Uno(VersionReport version = {2, 3})
{
    // The pins come from the same table that kCapabilities is encoded from, so a match shows the
    // reply survived the trip through encoding and parsing.
    return {version, {2, 3, "StandardFirmata.ino"}, testbytes::UnoCapabilities()};
}

// What the board sends once the first questions are out, and whether it is then believed.
struct BeliefRow {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    Bytes bytes;
    // Empty means both that Done() stays false and that identity() stays empty.
    std::optional<BoardIdentity> believed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BeliefRow; otherwise a failure prints the row as raw memory.
void PrintTo(const BeliefRow& row, std::ostream* out)
{
    *out << row.name << ": " << testbytes::Hex(row.bytes) << (row.believed ? ", believed" : ", not believed");
}

class BeliefTest : public ::testing::TestWithParam<BeliefRow> {};

// As the I/O loop does: the questions first, then each piece that comes, asking
// whatever falls due after it.
TEST_P(BeliefTest, WholeAndSplitAtEveryByte)
{
    const BeliefRow& row = GetParam();
    // The whole row in one Feed, then cuts after each byte, then pieces of 2 and 5 that also join
    // the end of one message to the start of the next.
    for (std::size_t piece : {row.bytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
        Handshake handshake;
        ASSERT_BYTES_EQ(handshake.Questions(0ms), Questions());
        for (std::size_t i = 0; i < row.bytes.size(); i += piece) {
            // The last piece may be short, and subspan must not be asked for more than is left: 3
            // bytes in pieces of 2 are fed as 2, then min(2, 1) = 1.
            handshake.Feed(std::span(row.bytes).subspan(i, std::min(piece, row.bytes.size() - i)), 10ms);
            // The bytes are dropped, but the call still moves the handshake on. At 10 ms the
            // half-second repeat is not due, while a version and firmware pair just read makes the
            // capability question due.
            handshake.Questions(10ms);
        }
        EXPECT_EQ(handshake.Done(), row.believed.has_value()) << "in pieces of " << piece;
        EXPECT_EQ(handshake.identity(), row.believed) << "in pieces of " << piece;
    }
}

// A board is believed on version, firmware and capabilities in that order, with none of the three
// coming in between; noise and input reports do not disturb it. Another version starts the
// sequence over, so 2.5, 2.3, firmware, capabilities gives 2.3. The last row drops the final byte
// of the capability reply, so the version that follows cuts it off unfinished.
INSTANTIATE_TEST_SUITE_P(Replies, BeliefTest, ::testing::Values(
    BeliefRow{"AnswersInOrder", testbytes::Join({kVersion, kFirmware, kCapabilities}), Uno()},
    BeliefRow{"NoiseAndACutReplyBefore",
              testbytes::Join({{0x00, 0x14, 0x7F}, {0xF0, 0x79, 0x02, 0x03, 0x53}, kVersion, kFirmware, kCapabilities}), Uno()},
    BeliefRow{"InputReportsBetween",
              testbytes::Join({kVersion, {0x90, 0x7F, 0x01}, kFirmware, {0xE0, 0x12, 0x03}, kCapabilities}), Uno()},
    BeliefRow{"ALaterVersionStartsOver", testbytes::Join({kOtherVersion, kVersion, kFirmware, kCapabilities}), Uno()},
    BeliefRow{"AnswersAfterAHello", testbytes::Join({kOtherVersion, kFirmware, kVersion, kFirmware, kCapabilities}), Uno()},
    BeliefRow{"NothingButAVersion", kVersion, std::nullopt},
    BeliefRow{"CapabilitiesBeforeThePair", testbytes::Join({kCapabilities, kVersion, kFirmware}), std::nullopt},
    BeliefRow{"NoFirmwareReport", testbytes::Join({kVersion, kCapabilities}), std::nullopt},
    BeliefRow{"NoVersionReport", testbytes::Join({kFirmware, kCapabilities}), std::nullopt},
    BeliefRow{"FirmwareBeforeVersion", testbytes::Join({kFirmware, kVersion, kCapabilities}), std::nullopt},
    BeliefRow{"AVersionBetweenPairAndCapabilities", testbytes::Join({kVersion, kFirmware, kVersion, kCapabilities}), std::nullopt},
    BeliefRow{"FirmwareTwice", testbytes::Join({kVersion, kFirmware, kFirmware, kCapabilities}), std::nullopt},
    BeliefRow{"CapabilitiesCutByAVersion",
              testbytes::Join({kVersion, kFirmware, Bytes(kCapabilities.begin(), kCapabilities.end() - 1), kVersion}),
              std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(HandshakeTest, AsksAllThreeAtOnceThenAgainEveryHalfSecond)
{
    Handshake handshake;
    EXPECT_EQ(handshake.NextQuestions(), 0ms);
    EXPECT_BYTES_EQ(handshake.Questions(0ms), Questions());
    EXPECT_BYTES_EQ(handshake.Questions(499ms), Bytes{});
    EXPECT_EQ(handshake.NextQuestions(), 500ms);
    EXPECT_BYTES_EQ(handshake.Questions(520ms), Questions()) << "a late caller is asked at once";
    // Counted from when the questions were really taken, 520 + 500, not from when they were due,
    // which would give 1000.
    EXPECT_EQ(handshake.NextQuestions(), 1020ms);

    handshake.Feed(testbytes::Join({kVersion, kFirmware, kCapabilities}), 530ms);
    ASSERT_TRUE(handshake.Done());
    EXPECT_BYTES_EQ(handshake.Questions(5000ms), Bytes{}) << "a believed board is asked nothing more";
    // The largest time stands for nothing due, so a caller must not add to it.
    EXPECT_EQ(handshake.NextQuestions(), milliseconds::max());
}

// An Uno resets as its port opens, loses the questions in its bootloader and
// announces itself unasked about two seconds later.
TEST(HandshakeTest, AHelloBringsTheCapabilityQuestionAtOnce)
{
    Handshake handshake;
    for (milliseconds now = 0ms; now < 2000ms; now += 500ms)
        EXPECT_BYTES_EQ(handshake.Questions(now), Questions()) << "at " << now.count() << " ms";

    handshake.Feed(testbytes::Join({kVersion, kFirmware}), 1890ms);
    EXPECT_FALSE(handshake.Done());
    // The due time is that of the last questions, not 1890 when the pair came; a time already past
    // tells the caller to ask now.
    EXPECT_EQ(handshake.NextQuestions(), 1500ms) << "due already";
    EXPECT_BYTES_EQ(handshake.Questions(1900ms), AskCapabilities());
    EXPECT_BYTES_EQ(handshake.Questions(1910ms), Bytes{}) << "asked once for this pair";
    // 1900 + 500: the empty call at 1910 does not push the repeat back.
    EXPECT_EQ(handshake.NextQuestions(), 2400ms);

    handshake.Feed(kCapabilities, 1940ms);
    ASSERT_TRUE(handshake.Done());
    EXPECT_EQ(handshake.identity(), Uno());
}

TEST(HandshakeTest, RepliesBeforeAnyQuestionAreNoise)
{
    Handshake handshake;
    handshake.Feed(testbytes::Join({kVersion, kFirmware, kCapabilities}), 0ms);
    EXPECT_FALSE(handshake.Done()) << "stale capabilities, asked by no one";

    EXPECT_BYTES_EQ(handshake.Questions(0ms), Questions());
    // Had the version and firmware fed before the questions been kept, this reply would complete
    // them and the board would be believed.
    handshake.Feed(kCapabilities, 10ms);
    EXPECT_FALSE(handshake.Done()) << "the stale pair went with them";
    handshake.Feed(testbytes::Join({kVersion, kFirmware, kCapabilities}), 20ms);
    EXPECT_TRUE(handshake.Done());
}

// What the board sends as the I/O loop takes the questions due at each time, and when it is
// quiet: every capability question answered, or kAskAgain after the last question and reply.
struct QuietRow {
    std::string name;
    struct Heard {
        milliseconds at;
        Bytes bytes;
    };
    std::vector<Heard> steps;
    // The largest time marks a row that never falls quiet because the board is not believed.
    milliseconds quietBy;
};

void PrintTo(const QuietRow& row, std::ostream* out) { *out << row.name; }

class QuietTest : public ::testing::TestWithParam<QuietRow> {};

TEST_P(QuietTest, QuietOnceEveryCapabilityQuestionIsAnsweredOrTakenForLost)
{
    const QuietRow& row = GetParam();
    Handshake handshake;
    for (const auto& [at, bytes] : row.steps) {
        // Questions go out before the bytes of the same step are fed, so a pair heard in one step
        // brings its capability question only in the next. A step with no bytes is there just to
        // let questions go out.
        handshake.Questions(at);
        handshake.Feed(bytes, at);
    }
    EXPECT_EQ(handshake.QuietBy(), row.quietBy);
    // Leaves before the checks below, which would expect the link to be quiet at the largest time.
    if (row.quietBy == milliseconds::max()) {
        EXPECT_FALSE(handshake.Quiet(1h));
        return;
    }
    // The bound itself counts as quiet, a millisecond earlier does not. For a row quiet by 0 ms
    // this asks about -1 ms, so times must stay signed.
    EXPECT_FALSE(handshake.Quiet(row.quietBy - 1ms));
    EXPECT_TRUE(handshake.Quiet(row.quietBy));
}

const Bytes kPair = testbytes::Join({kVersion, kFirmware});
const Bytes kAnswers = testbytes::Join({kVersion, kFirmware, kCapabilities});

// SecondReplyLost asks for capabilities at 0 and 10 ms but hears one reply, at 10, so it waits
// until 10 + 500 = 510. EveryQuestionAnsweredAfterAHello asks at 0, 500 and 950, and the third
// reply at 1010 ends the wait at once.
INSTANTIATE_TEST_SUITE_P(Replies, QuietTest, ::testing::Values(
    QuietRow{"AnsweredInOnePiece", {{0ms, kAnswers}}, 0ms},
    // The pair read before its capabilities brings the question again: a second reply comes.
    QuietRow{"SecondReplyIn", {{0ms, kPair}, {10ms, kCapabilities}, {40ms, kCapabilities}}, 40ms},
    QuietRow{"SecondReplyInTheSamePiece", {{0ms, kPair}, {10ms, testbytes::Join({kCapabilities, kCapabilities})}}, 10ms},
    QuietRow{"SecondReplyLost", {{0ms, kPair}, {10ms, kCapabilities}}, 510ms},
    QuietRow{"AReplyAfterTheBoundLeavesItQuiet", {{0ms, kPair}, {10ms, kCapabilities}, {600ms, kCapabilities}}, 510ms},
    // An Uno that reset as its port opened lost the first questions in its bootloader.
    QuietRow{"QuestionsLostInABootloader",
             {{0ms, {}}, {500ms, {}}, {1000ms, {}}, {1500ms, {}}, {1700ms, kPair}, {1750ms, {}}, {1780ms, kCapabilities}},
             2280ms},
    // Up, but not yet announced: every question heard is answered after the announcement.
    QuietRow{"EveryQuestionAnsweredAfterAHello",
             {{0ms, {}}, {500ms, {}}, {900ms, kPair}, {950ms, kAnswers}, {980ms, kAnswers}, {1010ms, kCapabilities}},
             1010ms},
    QuietRow{"RepliesStillComingHoldTheBound",
             {{0ms, {}}, {500ms, {}}, {900ms, kPair}, {950ms, kAnswers}, {1400ms, kAnswers}}, 1900ms},
    QuietRow{"NotBelieved", {{0ms, kPair}, {10ms, kVersion}}, milliseconds::max()}),
    [](const auto& info) { return info.param.name; });

// A device that floods random bytes: among them are version reports every kilobyte
// or so and, more rarely, whole firmware and capability replies, but never the three
// in the order asked.
TEST(HandshakeTest, RandomBytesNeverPassForABoard)
{
    // The fixed seed repeats the same flood on each run with a given standard library; the
    // distribution's results may differ between libraries.
    std::mt19937 random(1717);
    // Draws int because the standard does not allow this distribution over character-sized types;
    // the value is narrowed when stored.
    std::uniform_int_distribution<int> byte(0, 255);
    Handshake handshake;
    // Reads the same bytes apart from the handshake, to show what the flood held.
    Parser parser;
    std::vector<Reply> lookLikeReplies;
    Bytes chunk(4096);
    milliseconds now = 0ms;
    // 8192 chunks of 4096 bytes make 32 MiB, over 8192 ms of test time, so the handshake asks
    // again many times along the way.
    for (int i = 0; i < 8192; ++i, now += 1ms) {
        for (auto& b : chunk)
            b = static_cast<std::uint8_t>(byte(random));
        handshake.Questions(now);
        handshake.Feed(chunk, now);
        parser.Feed(chunk, lookLikeReplies);
        ASSERT_FALSE(handshake.Done()) << "after " << (i + 1) * chunk.size() << " bytes";
    }
    // The argument is passed only for its type, which picks the variant alternative to count; its
    // value is ignored.
    const auto count = [&](auto kind) {
        return std::ranges::count_if(lookLikeReplies, [](const Reply& r) { return std::holds_alternative<decltype(kind)>(r); });
    };
    // Without at least one reply of each kind in the flood, the handshake's refusal would prove
    // nothing about their order.
    EXPECT_GT(count(VersionReport{}), 0);
    EXPECT_GT(count(FirmwareReport{}), 0);
    EXPECT_GT(count(Capabilities{}), 0);
}

}  // namespace
}  // namespace dorvane::firmata
