// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/program.h"
#include "support/terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

// The harness's run of a command on pipes, where the command never ends.
namespace {

using namespace std::chrono_literals;

struct EndlessCase {
    const char* name;
    const char* script; // writes the id of a process it started, which never ends, to "$0"
    const char* said;   // how the run fails
    friend std::ostream& operator<<(std::ostream& out, const EndlessCase& c)
    {
        return out << c.name;
    }
};

class EndlessCommand : public ::testing::TestWithParam<EndlessCase> {};

// A command that never ends, its output held open or closed: the run ends it and what it started
// within its bound, however long ctest would wait, and fails saying so.
TEST_P(EndlessCommand, IsEndedWithWhatItStartedAtTheRunsBound)
{
    const std::string file = ::testing::TempDir() + "endless-" + GetParam().name + "-" +
                             std::to_string(getpid()) + ".pid";
    const auto start = std::chrono::steady_clock::now();
    try {
        static_cast<void>(support::Run({"/bin/sh", "-c", GetParam().script, file},
                                       support::Stdin::kDevNull, support::Stdout::kPipe, {},
                                       200ms));
        ADD_FAILURE() << "the run did not fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), GetParam().said);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    pid_t started = 0;
    std::ifstream(file) >> started;
    static_cast<void>(std::remove(file.c_str()));
    ASSERT_GT(started, 0) << "the command did not say what it started";
    EXPECT_FALSE(std::ranges::any_of(support::LiveProcesses(), [&](const support::Process& p) {
        return p.pid == started;
    })) << "what the command started outlived the run";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EndlessCommand,
    ::testing::Values(EndlessCase{"OutputHeldOpen", R"(sleep 1000 & echo $! >"$0"; wait)",
                                  "the program did not end within 200 ms, its output still open"},
                      EndlessCase{"OutputClosed",
                                  R"(exec >&- 2>&-; sleep 1000 & echo $! >"$0"; wait)",
                                  "the program did not end within 200 ms"}),
    support::CaseName());

// The harness's terminal, where the command goes on: a look at its unread input while it reads
// the terminal itself, and typing while it reads nothing, each end within its bound and say what
// they waited for, where a read or a write would wait for as long as the command runs.
TEST(TerminalOfACommandThatGoesOn, SaysWithinItsBoundThatTheCommandReadsItsInput)
{
    support::Terminal reading({"/bin/sh", "-c", "exec cat >/dev/null"});
    std::this_thread::sleep_for(200ms); // cat is in its read of the terminal by then
    const auto start = std::chrono::steady_clock::now();
    try {
        static_cast<void>(reading.UnreadInput(200ms));
        ADD_FAILURE() << "the unread input was read while cat read the terminal";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the terminal's unread input could not be read within 200 ms: "
                                   "the command, still running, is reading it");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(TerminalOfACommandThatGoesOn, SaysWithinItsBoundThatNobodyReadsWhatIsTyped)
{
    // A terminal out of line mode holds what nobody reads, up to its queue's room.
    support::Terminal sleeping({"/bin/sh", "-c", "stty -icanon && exec sleep 1000"});
    ASSERT_TRUE(sleeping.WaitsForAKey());
    const auto start = std::chrono::steady_clock::now();
    try {
        sleeping.Type(std::string(1024UL * 1024UL, 'x'), 200ms);
        ADD_FAILURE() << "the terminal took a mebibyte that nobody read";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what())
                      .find("within 200 ms, its input queue full with nobody "
                            "reading it"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

} // namespace
