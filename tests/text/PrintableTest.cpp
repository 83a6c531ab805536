/*
 * Runs Printable over a table of byte strings, each with a character limit and the expected text,
 * from plain and multi-byte UTF-8 to control characters, malformed sequences and cuts at the
 * limit.
 */
#include <cstddef>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "text/Printable.h"

namespace dorvane::text {
namespace {

using namespace std::string_literals;

struct PrintableRow {
    const char* name;
    // A std::string, since a row's text may hold a NUL, at which a C string would end.
    std::string text;
    std::size_t most;
    std::string shown;
    friend void PrintTo(const PrintableRow& row, std::ostream* os) { *os << row.name; }
};

class PrintableTest : public ::testing::TestWithParam<PrintableRow> {};

TEST_P(PrintableTest, EscapesWhatATerminalWouldNotShowAsIt)
{
    EXPECT_EQ(Printable(GetParam().text, GetParam().most), GetParam().shown);
}

// The largest size_t, so rows using it are never cut.
constexpr std::size_t kAll = std::string::npos;

// Row names become test names, so they must be unique and alphanumeric. In CutAfterMost the
// two-byte letter, 01 and FC fill the limit of 3, each escape counting once, so "xyz" becomes
// "...".
INSTANTIATE_TEST_SUITE_P(Texts, PrintableTest, ::testing::Values(
    PrintableRow{"PlainText", "pwm = 3 # [A]", kAll, "pwm = 3 # [A]"},
    PrintableRow{"Utf8OfEveryLength", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", kAll, "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
    PrintableRow{"NulAndControls", "a\0b\t\r\n\x01\x7f"s, kAll, "a\\0b\\t\\r\\n\\x01\\x7f"},
    PrintableRow{"C1AndInvisible", "\xc2\x9b\xe2\x80\x8b\xe2\x80\xae\xef\xbb\xbf", kAll, "\\u009b\\u200b\\u202e\\ufeff"},
    PrintableRow{"StrayAndCutSequences", "\xfc\x80\xe2\x82", kAll, "\\xfc\\x80\\xe2\\x82"},
    PrintableRow{"OverlongAndSurrogate", "\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", kAll,
                 "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
    // Counted in characters as shown, never cut inside one.
    PrintableRow{"CutAfterMost", "\xc3\xa4\x01\xfcxyz", 3, "\xc3\xa4\\x01\\xfc..."},
    PrintableRow{"ExactlyMostIsWhole", "abc", 3, "abc"},
    PrintableRow{"Empty", "", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane::text
