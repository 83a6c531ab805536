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

}  // namespace
}  // namespace dorvane
