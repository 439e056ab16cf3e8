// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/program.h"
#include "support/terminal.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The sizes of the program's writes to standard output, one per system call, read from the
// log that strace keeps of them.
std::vector<std::size_t> WritesToStdout(const std::string& logPath)
{
    static const std::regex write(R"(^(write|writev|pwrite64|pwritev2?)\(1,.*= (\d+)$)");
    std::vector<std::size_t> sizes;
    std::ifstream log(logPath);
    std::smatch match;
    for (std::string line; std::getline(log, line);) {
        if (std::regex_match(line, match, write)) {
            sizes.push_back(std::stoul(match[2]));
        }
    }
    return sizes;
}

struct DestinationCase {
    const char* name;
    std::optional<support::Stdout> output; // nothing: a terminal
    const char* locale;                    // LC_ALL
    support::CharacterSet shownIn;         // what a terminal is sent the text in
    friend std::ostream& operator<<(std::ostream& out, const DestinationCase& c)
    {
        return out << c.name;
    }
};

// Skipped, before the test's body, where strace is missing or cannot trace here.
class WriteCount : public ::testing::TestWithParam<DestinationCase> {
protected:
    void SetUp() override
    {
        if (const std::optional<std::string> reason = support::WhyStraceCannotTrace(strace_)) {
            GTEST_SKIP() << *reason;
        }
    }

    void TearDown() override
    {
        static_cast<void>(std::remove(logPath_.c_str()));
    }

    // The strace command that logs the program's writes, in the case's locale.
    [[nodiscard]] std::vector<std::string> TracedProgram() const
    {
        std::vector<std::string> command{"/usr/bin/env",
                                         std::string("LC_ALL=") + GetParam().locale};
        const std::vector<std::string> traced = support::Traced(
            strace_, {"-o", logPath_, "-e", "trace=write,writev,pwrite64"}, SEQUENCE_DEMO_PROGRAM);
        command.insert(command.end(), traced.begin(), traced.end());
        return command;
    }

    [[nodiscard]] const std::string& logPath() const
    {
        return logPath_;
    }

private:
    std::string strace_ = SEQUENCE_DEMO_STRACE;
    std::string logPath_ = "/tmp/sequence-demo-writes-" + std::to_string(getpid()) + ".log";
};

// One write per line end, however the output is buffered: each finished line is handed on as a
// whole, in the terminal's set where it goes to one, and nothing else is.
TEST_P(WriteCount, IsOneWriteSystemCallPerLineEnd)
{
    const std::vector<std::string> command = TracedProgram();
    if (GetParam().output) {
        support::Run(command, support::Stdin::kDevNull, *GetParam().output);
    } else {
        support::Terminal terminal(command);
        ASSERT_TRUE(terminal.WaitsForAKey());
        terminal.Type("x");
        ASSERT_TRUE(terminal.Ended());
    }
    const std::string sent = GetParam().output ? support::ExpectedOutput()
                                               : support::ExpectedOutputIn(GetParam().shownIn);
    EXPECT_EQ(WritesToStdout(logPath()), support::LineLengths(sent));
}

INSTANTIATE_TEST_SUITE_P(
    Program, WriteCount,
    ::testing::Values(
        DestinationCase{"Terminal", std::nullopt, "C.UTF-8", support::CharacterSet::kUtf8},
        DestinationCase{"Koi8RTerminal", std::nullopt, "ru_RU.KOI8-R",
                        support::CharacterSet::kKoi8R},
        DestinationCase{"Pipe", support::Stdout::kPipe, "C.UTF-8", support::CharacterSet::kUtf8},
        DestinationCase{"File", support::Stdout::kFile, "C.UTF-8", support::CharacterSet::kUtf8}),
    support::CaseName());

} // namespace
