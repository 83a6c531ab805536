#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "board/posix/WiringFile.h"

namespace dorvane {
namespace {

// Where the program as a whole cannot be asked: the bound to the byte, a read
// that fails, a name that is no UTF-8. The command line's tests run the other
// kinds of bad file through the built program.
class WiringFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("dorvane-wiring-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static std::string Refusal(const std::string& path)
    {
        try {
            LoadBoardConfig(path);
        } catch (const firmata::BoardConfigError& e) {
            return e.what();
        }
        return "accepted";
    }

    std::filesystem::path dir_;
};

TEST_F(WiringFileTest, ReadUpToItsBound)
{
    const std::string path = (dir_ / "board.conf").string();
    std::string text = "[buttons]\n1 = 4\n";
    text.resize(kMostBoardConfigBytes - 1, '#');
    std::ofstream(path, std::ios::binary) << text << '\n';
    EXPECT_EQ(LoadBoardConfig(path).buttons[0], 4);

    std::ofstream(path, std::ios::app) << '\n';
    EXPECT_EQ(Refusal(path), path + ": too large: over 64 KiB");
}

TEST_F(WiringFileTest, AReadThatFailsIsAReadError)
{
    // A regular file by its kind, whose first byte cannot be read.
    EXPECT_EQ(Refusal("/proc/self/mem"), "/proc/self/mem: cannot be read: Input/output error");
}

TEST_F(WiringFileTest, NameTakenByteForByte)
{
    const std::string path = (dir_ / "w\xfc.conf").string();
    std::ofstream(path) << "[buttons]\n1 = 4\n";
    const firmata::BoardConfig config = LoadBoardConfig(path);
    EXPECT_EQ(config.source, path);
    EXPECT_EQ(config.buttons[0], 4);
}

// What a platform's reader found, told the same way on every platform.
struct FoundCase {
    const char* name;
    FileRead found;
    bool named;
    std::string told;
    friend void PrintTo(const FoundCase& row, std::ostream* os) { *os << row.name; }
};

class FoundFileTest : public ::testing::TestWithParam<FoundCase> {
protected:
    static FileRead Found(const std::string&, std::size_t) { return GetParam().found; }
};

// "read" for the file's wiring, "built in" for the built-in one, else the refusal.
TEST_P(FoundFileTest, IsToldInOneLine)
{
    const FoundCase& row = GetParam();
    const std::string file = "board.conf";
    std::string outcome;
    try {
        const auto config = LoadBoardConfig(row.named ? std::optional(file) : std::nullopt, file, &Found);
        outcome = config.source == file ? "read" : "built in";
    } catch (const firmata::BoardConfigError& e) {
        outcome = e.what();
    }
    EXPECT_EQ(outcome, row.told);
}

using Kind = FileRead::Kind;
INSTANTIATE_TEST_SUITE_P(Kinds, FoundFileTest, ::testing::Values(
    FoundCase{"Regular", {Kind::Regular, "[buttons]\n1 = 4\n"}, true, "read"},
    FoundCase{"GrownPastTheBound", {Kind::Regular, std::string(kMostBoardConfigBytes + 1, '#')}, true,
              "board.conf: too large: over 64 KiB"},
    FoundCase{"TooLarge", {Kind::TooLarge}, false, "board.conf: too large: over 64 KiB"},
    FoundCase{"TheDefaultMissing", {Kind::Missing, {}, "The system cannot find the file specified."}, false, "built in"},
    FoundCase{"ANamedFileMissing", {Kind::Missing, {}, "The system cannot find the file specified."}, true,
              "board.conf: cannot be read: The system cannot find the file specified."},
    FoundCase{"Unreadable", {Kind::Unreadable, {}, "Access is denied."}, false, "board.conf: cannot be read: Access is denied."},
    FoundCase{"Directory", {Kind::Directory}, true, "board.conf: not a regular file: a directory"},
    FoundCase{"Fifo", {Kind::Fifo}, true, "board.conf: not a regular file: a FIFO"},
    FoundCase{"Socket", {Kind::Socket}, true, "board.conf: not a regular file: a socket"},
    FoundCase{"Device", {Kind::Device}, false, "board.conf: not a regular file: a device"},
    FoundCase{"Unknown", {Kind::Unknown}, true, "board.conf: not a regular file: of an unknown kind"}),
    [](const ::testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane
