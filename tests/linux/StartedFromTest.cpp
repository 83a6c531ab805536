#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "linux/StartedFrom.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

// Folders for a PATH: the program installed in one, a build's copy in another.
class StartedFromTest : public ::testing::Test {
protected:
    // Gives the test a folder of its own under the temporary directory; the process id in its name
    // keeps test processes running side by side apart.
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("started-from-" + std::to_string(::getpid()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A file named as the program in `folder`, runnable or not.
    fs::path Program(const std::string& folder, bool runnable = true)
    {
        // Creates missing parents too and accepts a folder that already exists, so one call serves
        // "usr/bin" as well as "bin".
        fs::create_directories(root_ / folder);
        const fs::path file = root_ / folder / "dorvane-joystick";
        std::ofstream(file) << "#!/bin/sh\n";
        // Replaces all the permissions, so a file that is not runnable keeps nothing but the
        // owner's read bit.
        fs::permissions(file, runnable ? fs::perms::owner_all : fs::perms::owner_read);
        return file;
    }
    std::string Folder(const std::string& folder) const { return (root_ / folder).string(); }

    // Everything a test creates lies below this folder, which TearDown removes whole.
    fs::path root_;
};

TEST_F(StartedFromTest, TheRunScriptAsTypedWhereItRanTheProgram)
{
    const fs::path self = Program("bin");
    // The third path holds a space, so the command comes back in single quotes.
    for (const auto& [typed, command] : {std::pair{"scripts/run.sh", "scripts/run.sh"},
                                         std::pair{"./scripts/run.sh", "./scripts/run.sh"},
                                         std::pair{"/home/me/my checkout/scripts/run.sh",
                                                   "'/home/me/my checkout/scripts/run.sh'"}}) {
        // The installed program on the PATH changes nothing: the checkout's is the one running.
        const StartCommand started = StartedFrom(typed, Folder("bin").c_str(), self);
        EXPECT_EQ(started.command.toStdString(), command);
        EXPECT_FALSE(started.inMenu) << typed;
    }
}

TEST_F(StartedFromTest, ThePlainNameWhereThePathFindsThisVeryProgram)
{
    const fs::path installed = Program("usr/bin");
    Program("unrunnable", false);
    // The search must pass over a folder that does not exist and a file of the right name that
    // cannot be run before it reaches the installed program.
    const std::string path = Folder("nothing-here") + ":" + Folder("unrunnable") + ":" + Folder("usr/bin");
    const StartCommand started = StartedFrom(nullptr, path.c_str(), installed);
    EXPECT_EQ(started.command.toStdString(), "dorvane-joystick");
    EXPECT_TRUE(started.inMenu);
    // Through a link to it, as the program finds itself.
    fs::create_directories(root_ / "link");
    fs::create_symlink(installed, root_ / "link" / "dorvane-joystick");
    // An empty script name counts as none, just as the null pointer above does.
    EXPECT_EQ(StartedFrom("", Folder("link").c_str(), installed).command.toStdString(), "dorvane-joystick");
}

TEST_F(StartedFromTest, ItsOwnPathWhereThePathFindsAnotherOrNone)
{
    const fs::path build = Program("build/linux");
    Program("usr/bin");
    // The name would start the installed program, not this build.
    for (const std::string& path : {Folder("usr/bin") + ":" + Folder("build/linux"), Folder("nothing-here"),
                                    std::string()}) {
        // In the first PATH this build's folder comes second: the shell would stop at usr/bin, so
        // the plain name would be wrong although the build is on the PATH.
        const StartCommand started = StartedFrom(nullptr, path.c_str(), build);
        EXPECT_EQ(started.command.toStdString(), build.string()) << path;
        EXPECT_FALSE(started.inMenu) << path;
    }
    // A PATH that is not set at all gives the same answer as an empty one.
    EXPECT_EQ(StartedFrom(nullptr, nullptr, build).command.toStdString(), build.string());
}

// What scripts/run.sh sets is what the running program reads.
TEST_F(StartedFromTest, ThisProcessReadsTheRunScriptFromItsEnvironment)
{
    ::setenv(kRunScriptVariable, "scripts/run.sh", 1);
    // Read while the variable is set; it is removed right after, before the checks, so that it
    // does not leak into later tests.
    const StartCommand started = StartedFrom();
    ::unsetenv(kRunScriptVariable);
    EXPECT_EQ(started.command.toStdString(), "scripts/run.sh");
    EXPECT_FALSE(started.inMenu);
}

TEST(ShellWordTest, QuotedOnlyWhereTheShellWouldReadItOtherwise)
{
    // A single quote cannot stand inside single quotes, so it's becomes 'it'\''s': close, an
    // escaped quote, open again. The empty word needs '' or it would vanish from the command.
    for (const auto& [word, typed] : {std::pair{"/usr/bin/dorvane-joystick", "/usr/bin/dorvane-joystick"},
                                      std::pair{"build/linux/dorvane-joystick+1.0", "build/linux/dorvane-joystick+1.0"},
                                      std::pair{"my checkout/run.sh", "'my checkout/run.sh'"},
                                      std::pair{"it's/run.sh", "'it'\\''s/run.sh'"},
                                      std::pair{"a=b/run.sh", "'a=b/run.sh'"},
                                      std::pair{"$HOME/run.sh", "'$HOME/run.sh'"},
                                      std::pair{"", "''"}})
        EXPECT_EQ(ShellWord(word), typed) << word;
}

}  // namespace
}  // namespace dorvane
