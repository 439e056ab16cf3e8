// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/program.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

using support::Stdin;
using support::Stdout;

bool ExitedWith(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

struct OutputCase {
    const char* name;
    Stdout output;
    const char* locale; // LC_ALL, which only a terminal's text goes by
    friend std::ostream& operator<<(std::ostream& out, const OutputCase& c)
    {
        return out << c.name;
    }
};

class WrittenOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(WrittenOutput, IsTheWholeBlockInCodePage866AndStatusZero)
{
    const support::Finished run =
        support::Run({SEQUENCE_DEMO_PROGRAM}, Stdin::kDevNull, GetParam().output,
                     {std::string("LC_ALL=") + GetParam().locale});
    EXPECT_EQ(run.output, support::ExpectedOutput());
    EXPECT_EQ(run.output.size(), 210U);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(ExitedWith(run.status, 0)) << "status " << run.status;
}

// Every locale that the tests run the program in.
INSTANTIATE_TEST_SUITE_P(
    Program, WrittenOutput,
    ::testing::Values(OutputCase{"PipeInUtf8", Stdout::kPipe, "C.UTF-8"},
                      OutputCase{"FileInUtf8", Stdout::kFile, "ru_RU.UTF-8"},
                      OutputCase{"PipeInC", Stdout::kPipe, "C"},
                      OutputCase{"FileInPosix", Stdout::kFile, "POSIX"},
                      OutputCase{"PipeInKoi8R", Stdout::kPipe, "ru_RU.KOI8-R"},
                      OutputCase{"FileInIso88595", Stdout::kFile, "ru_RU.ISO-8859-5"},
                      OutputCase{"PipeInCp1251", Stdout::kPipe, "ru_RU.CP1251"},
                      OutputCase{"FileInCp866", Stdout::kFile, "ru_RU.CP866"},
                      OutputCase{"PipeInLatin1", Stdout::kPipe, "en_US.ISO-8859-1"}),
    support::CaseName());

struct InputCase {
    const char* name;
    Stdin input;
    friend std::ostream& operator<<(std::ostream& out, const InputCase& c)
    {
        return out << c.name;
    }
};

class InputWithoutKeys : public ::testing::TestWithParam<InputCase> {};

// support::Run gives up after a few seconds, so a wait that hangs fails the test.
TEST_P(InputWithoutKeys, EndsTheKeyWaitAtOnce)
{
    const support::Finished run =
        support::Run({SEQUENCE_DEMO_PROGRAM}, GetParam().input, Stdout::kPipe);
    EXPECT_EQ(run.output, support::ExpectedOutput());
    EXPECT_TRUE(ExitedWith(run.status, 0)) << "status " << run.status;
}

INSTANTIATE_TEST_SUITE_P(Program, InputWithoutKeys,
                         ::testing::Values(InputCase{"DevNull", Stdin::kDevNull},
                                           InputCase{"Closed", Stdin::kClosed},
                                           InputCase{"EmptyPipe", Stdin::kEmptyPipe}),
                         support::CaseName());

struct FailedOutputCase {
    const char* name;
    Stdout output;
    int error;
    friend std::ostream& operator<<(std::ostream& out, const FailedOutputCase& c)
    {
        return out << c.name;
    }
};

class FailedOutput : public ::testing::TestWithParam<FailedOutputCase> {};

// Why a program cannot start with its standard output closed here, or nothing if it can: a
// library preloaded into every program that opens a file as it loads (libfaketime does) gets the
// lowest free descriptor, standard output's, and the program writes into that file. test(1) with
// its standard output closed looks whether that descriptor is open.
std::optional<std::string> WhyStandardOutputCannotStartClosed()
{
    const support::Finished probe =
        support::Run({"/usr/bin/test", "-e", "/proc/self/fd/1"}, Stdin::kDevNull, Stdout::kClosed);
    if (!ExitedWith(probe.status, 0)) {
        return std::nullopt;
    }
    const char* preload = std::getenv("LD_PRELOAD");
    return std::string("a preloaded library (LD_PRELOAD=") + (preload != nullptr ? preload : "") +
           ") opens a file as the program starts, which takes the closed standard output's place";
}

TEST_P(FailedOutput, IsReportedOnStderrWithStatusOne)
{
    if (GetParam().output == Stdout::kClosed) {
        if (const std::optional<std::string> reason = WhyStandardOutputCannotStartClosed()) {
            GTEST_SKIP() << *reason;
        }
    }
    const support::Finished run =
        support::Run({SEQUENCE_DEMO_PROGRAM}, Stdin::kDevNull, GetParam().output);
    EXPECT_FALSE(WIFSIGNALED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_TRUE(ExitedWith(run.status, 1)) << "status " << run.status;
    EXPECT_EQ(run.errors, std::string("sequence-demo: cannot write the output: ") +
                              std::strerror(GetParam().error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Program, FailedOutput,
                         ::testing::Values(FailedOutputCase{"Closed", Stdout::kClosed, EBADF},
                                           FailedOutputCase{"FullDisk", Stdout::kFullDisk, ENOSPC},
                                           FailedOutputCase{"PipeWithoutReader",
                                                            Stdout::kPipeWithoutReader, EPIPE}),
                         support::CaseName());

// The program with its allocation number `allocation` failing.
support::Finished RunFailingAllocation(int allocation)
{
    return support::Run({SEQUENCE_DEMO_FAILING_ALLOCATION_PROGRAM}, Stdin::kDevNull, Stdout::kPipe,
                        {"SEQUENCE_DEMO_FAILING_ALLOCATION=" + std::to_string(allocation)});
}

// What a run ended by a failed allocation must show: the error, and no more than a beginning.
void ExpectReportedFailure(const support::Finished& run, const std::string& expected)
{
    EXPECT_TRUE(ExitedWith(run.status, 1)) << "status " << run.status;
    EXPECT_EQ(run.errors, "sequence-demo: out of memory\n");
    EXPECT_EQ(run.output, expected.substr(0, run.output.size()))
        << "what was written must be the block's beginning";
}

// Every allocation the run makes is failed in turn, until a run makes fewer than that.
TEST(FailedAllocation, EndsTheRunWithOneLineOnStderrAndStatusOne)
{
    const std::string expected = support::ExpectedOutput();
    int allocation = 1;
    support::Finished run = RunFailingAllocation(allocation);
    for (; !ExitedWith(run.status, 0) && allocation < 1000;
         run = RunFailingAllocation(++allocation)) {
        SCOPED_TRACE("allocation " + std::to_string(allocation));
        ExpectReportedFailure(run, expected);
    }
    EXPECT_GT(allocation, 1) << "the run made no allocation that could fail";
    EXPECT_TRUE(ExitedWith(run.status, 0)) << "the run goes on failing";
    EXPECT_EQ(run.output, expected) << "with all its allocations made, the run is whole";
    EXPECT_EQ(run.errors, "");
}

} // namespace
