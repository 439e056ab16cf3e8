// SPDX-License-Identifier: MIT
#include "platform/posix/decoder.h"
#include "platform/posix/key_wait.h"
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/keys.h"
#include "support/program.h"
#include "support/program_in_terminal.h"
#include "support/terminal.h"
#include "support/terminals.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::ExitedWith;
using support::InKeyMode;
using support::ProgramInTerminal;

// The wait's gap for the rest of a key: a key that only the gap can end (a lone Escape) takes at
// least that. And the quiet gap, for which a paste's input must have stopped before the wait
// ends. A complete key ends the wait at once: before a slow link's rest of a key could come, for
// which any wait for more would wait.
using platform::posix::kKeyGap;
using platform::posix::kQuietGap;
constexpr auto kAtOnce = support::kSlowLinkLag;
// What a gap may take beyond itself at most on a machine with every core busy.
constexpr auto kBusyMachine = 400ms;

TEST_F(ProgramInTerminal, WaitsForAKeyWithoutEchoingItThenRestoresTheTerminal)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    EXPECT_EQ(terminal().Screen(), support::ExpectedOutputIn(support::CharacterSet::kUtf8, "\r\n"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "the program ended without a key";

    terminal().Type("x");
    const std::optional<int> status = terminal().Ended();
    ASSERT_TRUE(status) << "a key did not end the wait";
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << *status;
    EXPECT_EQ(terminal().Screen(), "") << "the key was echoed";
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
    EXPECT_EQ(terminal().UnreadInput(), "");
}

using support::Ends;
using support::Key;

class KeyInTerminal : public ProgramInTerminal, public ::testing::WithParamInterface<Key> {
protected:
    KeyInTerminal()
        : ProgramInTerminal(support::CharacterSetFor(GetParam()),
                            support::CommandFor(GetParam(), SEQUENCE_DEMO_PROGRAM))
    {
    }
};

// How long `key` takes to end the wait after its last byte, timed again in a terminal of its
// own; the longest duration where the program never got to the wait or never ended it.
Clock::duration TimeAgainToEnd(const Key& key)
{
    support::Terminal terminal(support::CommandFor(key, SEQUENCE_DEMO_PROGRAM),
                               support::CharacterSetFor(key));
    if (!terminal.WaitsForAKey()) {
        return Clock::duration::max();
    }
    const auto [status, took] = support::SendKey(terminal, key);
    return status ? took : Clock::duration::max();
}

// How long a key may take to end the wait after its last byte was sent: at least, and less than;
// and which of the wait's rules says so.
struct TimeToEnd {
    Clock::duration atLeast;
    Clock::duration below;
    const char* rule;
};

TimeToEnd Expected(Ends ends)
{
    switch (ends) {
    case Ends::kAfterTheGap:
        return {kKeyGap, kKeyGap + kBusyMachine, "the key gap"};
    case Ends::kAfterTheQuietGap:
        return {kQuietGap, kQuietGap + kBusyMachine, "the quiet gap"};
    case Ends::kAtOnce:
        break;
    }
    return {Clock::duration{}, kAtOnce, "at once, before a slow link's rest of a key"};
}

// How long a key ended the wait after its last byte was sent (the clock started before the
// write, so the gap cannot look shorter than it was), against how it should end: a whole key at
// once, one that only a gap can end after that gap, within what a busy machine adds to it.
void ExpectEndedInTime(Clock::duration took, Ends ends)
{
    const auto [atLeast, below, rule] = Expected(ends);
    using support::Said;
    EXPECT_GE(took, atLeast) << "ended after " << Said(took) << ", before " << rule << " of "
                             << Said(atLeast);
    EXPECT_LT(took, below) << "ended after " << Said(took) << ", not within " << Said(below) << " ("
                           << rule
                           << (ends == Ends::kAtOnce ? ")" : ", and what a busy machine adds)");
}

// A machine busy with other work can hold a sound program up past the bound now and then; a
// wait that waits for a gap it should not is slow every time, as nothing can make it faster. So
// a whole key that `took` too long is timed twice more, and the fastest time counts.
Clock::duration AtBest(Clock::duration took, const Key& key)
{
    if (key.ends != Ends::kAtOnce) {
        return took;
    }
    constexpr int kTimesMore = 2;
    for (int again = 0; again < kTimesMore && took >= kAtOnce; ++again) {
        took = std::min(took, TimeAgainToEnd(key));
    }
    return took;
}

TEST_P(KeyInTerminal, EndsTheWaitInTimeAndLeavesNoByteOfItBehind)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    const auto [status, took] = support::SendKey(terminal(), GetParam());
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << *status;
    ExpectEndedInTime(AtBest(took, GetParam()), GetParam().ends);
    EXPECT_EQ(terminal().UnreadInput(), "");
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
    EXPECT_EQ(terminal().Screen(), support::ExpectedOutputIn(support::ShownIn(GetParam()), "\r\n"))
        << "the key was echoed";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyInTerminal, ::testing::ValuesIn(support::kKeys),
                         support::CaseName());

// A lone Escape ends the wait once a slow link's rest of a key would have come, and within the
// time a person waits for it; the best of three tries counts, as a busy machine may hold one up.
TEST(LoneEscape, EndsTheWaitAfterASlowLinksLagAndWithinWhatAPersonWaits)
{
    const Key escape{"Escape", "\x1b", "", Ends::kAfterTheGap};
    Clock::duration best = TimeAgainToEnd(escape);
    for (int again = 0;
         again < 2 && best >= support::kEscapeAnswered && best != Clock::duration::max(); ++again) {
        best = std::min(best, TimeAgainToEnd(escape));
    }
    ASSERT_NE(best, Clock::duration::max()) << "a lone Escape did not end the wait";
    using support::Said;
    EXPECT_GE(best, support::kSlowLinkLag)
        << "ended after " << Said(best) << ", before a slow link's rest of a key could come";
    EXPECT_LT(best, support::kEscapeAnswered)
        << "ended after " << Said(best) << " at best, not within " << Said(support::kEscapeAnswered)
        << ", what a person waits for an Escape";
}

// A terminal whose settings drop or turn Enter before a program sees it.
class WithEnterTranslated : public ProgramInTerminal {
protected:
    WithEnterTranslated()
        : ProgramInTerminal([](int fd) {
              termios settings{};
              tcgetattr(fd, &settings);
              settings.c_iflag |= IGNCR | INLCR;
              tcsetattr(fd, TCSANOW, &settings);
          })
    {
    }
};

TEST_F(WithEnterTranslated, StillEndsTheWaitOnEnterAndKeepsTheTranslations)
{
    ASSERT_NE(before().c_iflag & IGNCR, 0U);
    ASSERT_TRUE(terminal().WaitsForAKey());
    terminal().Type("\r");
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0)) << "Enter did not end the wait";
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

void SetNonBlocking(int fd)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is how the flag is set
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A terminal whose file description a program run earlier left non-blocking.
class NonBlocking : public ProgramInTerminal {
protected:
    NonBlocking() : ProgramInTerminal(SetNonBlocking) {}
};

TEST_F(NonBlocking, StillWaitsForAKeyAndLeavesTheFlagAlone)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "the program ended without a key";
    // A signal that interrupts the wait for input (SIGCONT, which it catches) does not end it.
    kill(terminal().child(), SIGCONT);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "an interrupted wait ended the program";
    EXPECT_TRUE(InKeyMode(terminal()));
    terminal().Type("x");
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0));
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

// The program on a non-blocking pipe with nothing in it yet, which gets a byte (or, without
// one, its end) after a while: whether the program was still waiting then, and how it ended.
struct PipeRun {
    bool waited = false;
    std::optional<int> status;
};

PipeRun RunOnANonBlockingPipe(bool withAByte)
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    SetNonBlocking(ends[0]);
    const pid_t pid = support::Start({SEQUENCE_DEMO_PROGRAM}, ends[0]);
    close(ends[0]);
    std::this_thread::sleep_for(300ms);
    PipeRun run{false, support::WaitForExit(pid, 0ms)};
    run.waited = !run.status;
    if (run.waited && withAByte) {
        [[maybe_unused]] const ssize_t written = write(ends[1], "x", 1);
    }
    close(ends[1]);
    if (run.waited) {
        run.status = support::WaitForExit(pid, 5s);
    }
    if (!run.status) {
        kill(pid, SIGKILL);
        static_cast<void>(support::WaitForExit(pid, 5s));
    }
    return run;
}

TEST(NonBlockingPipe, WaitsForItsByteOrItsEnd)
{
    for (const bool withAByte : {true, false}) {
        SCOPED_TRACE(withAByte ? "a byte" : "the end");
        const PipeRun run = RunOnANonBlockingPipe(withAByte);
        EXPECT_TRUE(run.waited) << "the program did not wait";
        EXPECT_TRUE(ExitedWith(run.status, 0));
    }
}

// The program on a terminal that is not its controlling terminal, started under setsid: there
// the keys that would signal (some other job) are keys like any other.
class OnAnotherSessionsTerminal : public ProgramInTerminal,
                                  public ::testing::WithParamInterface<Key> {
protected:
    OnAnotherSessionsTerminal()
        : ProgramInTerminal({}, {"/usr/bin/setsid", "-w", SEQUENCE_DEMO_PROGRAM})
    {
    }
};

TEST_P(OnAnotherSessionsTerminal, TakesTheSignalKeysAsKeys)
{
    if (access("/usr/bin/setsid", X_OK) != 0) {
        GTEST_SKIP() << "no setsid";
    }
    ASSERT_TRUE(terminal().WaitsForAKey());
    terminal().Type(GetParam().firstPart);
    const std::optional<int> status = terminal().Ended();
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << *status;
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

INSTANTIATE_TEST_SUITE_P(Keys, OnAnotherSessionsTerminal,
                         ::testing::Values(Key{"CtrlC", "\x03", "", Ends::kAtOnce},
                                           Key{"CtrlBackslash", "\x1c", "", Ends::kAtOnce},
                                           Key{"CtrlZ", "\x1a", "", Ends::kAtOnce}),
                         support::CaseName());

// The gaps the wait gives its input, read off the timeouts it passes to poll under strace, where
// no busy machine can blur them: the longest poll after `typed` must be the gap itself.
struct GapCase {
    const char* name;
    std::string typed;
    std::chrono::milliseconds gap;
    const char* rule;   // the wait's rule that gives that gap
    std::string then{}; // typed a moment later, which ends the wait sooner than the gap would
    friend std::ostream& operator<<(std::ostream& out, const GapCase& c)
    {
        return out << c.name;
    }
};

class GapUnderStrace : public ::testing::TestWithParam<GapCase> {};

// The system calls that the C library's poll() makes, one name or another by architecture: poll
// where the kernel has it, else ppoll (arm64, riscv64, loong64), or ppoll_time64 on a 32-bit one
// with 64-bit time. A regular expression, since strace refuses a name that its architecture
// lacks, but takes an expression that matches any one it has.
constexpr const char* kPollCalls = "trace=/^p?poll(_time64)?$";

// The timeout of a poll for standard input in one line of a strace log, in milliseconds (-1 for
// none), if the line is one: poll's is the milliseconds, ppoll's a timespec or NULL.
std::optional<int> PollTimeout(const std::string& line)
{
    static const std::regex poll(R"(^poll\(\[\{fd=0, events=POLLIN\}\], 1, (-?[0-9]+)\))");
    static const std::regex ppoll(R"(^ppoll(_time64)?\(\[\{fd=0, events=POLLIN\}\], 1, )"
                                  R"((NULL|\{tv_sec=([0-9]+), tv_nsec=([0-9]+)\}), )");
    std::smatch match;
    if (std::regex_search(line, match, poll)) {
        return std::stoi(match[1]);
    }
    if (!std::regex_search(line, match, ppoll)) {
        return std::nullopt;
    }
    if (match[2] == "NULL") {
        return -1;
    }
    constexpr long long kNanosecondsPerMillisecond = 1'000'000;
    return static_cast<int>(std::stoll(match[3]) * 1000 +
                            std::stoll(match[4]) / kNanosecondsPerMillisecond);
}

// The timeouts of the polls for standard input in a strace log.
std::vector<int> PollTimeouts(const std::string& log)
{
    std::ifstream in(log);
    std::vector<int> timeouts;
    for (std::string line; std::getline(in, line);) {
        if (const std::optional<int> timeout = PollTimeout(line)) {
            timeouts.push_back(*timeout);
        }
    }
    return timeouts;
}

// Lines as strace writes them, one architecture's call or the other's, and a call that is no
// wait for input.
struct LogLineCase {
    const char* name;
    std::string line;
    std::optional<int> timeout;
    friend std::ostream& operator<<(std::ostream& out, const LogLineCase& c)
    {
        return out << c.name;
    }
};

class PollLogLine : public ::testing::TestWithParam<LogLineCase> {};

TEST_P(PollLogLine, GivesTheTimeoutOfAPollForInput)
{
    EXPECT_EQ(PollTimeout(GetParam().line), GetParam().timeout);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PollLogLine,
    ::testing::Values(
        LogLineCase{"Poll", "poll([{fd=0, events=POLLIN}], 1, 100) = 0 (Timeout)", 100},
        LogLineCase{"PollWithoutTimeout",
                    "poll([{fd=0, events=POLLIN}], 1, -1) = 1 ([{fd=0, revents=POLLIN}])", -1},
        LogLineCase{"Ppoll",
                    "ppoll([{fd=0, events=POLLIN}], 1, {tv_sec=0, tv_nsec=100000000}, NULL, 8) "
                    "= 0 (Timeout)",
                    100},
        LogLineCase{"PpollOverASecond",
                    "ppoll([{fd=0, events=POLLIN}], 1, {tv_sec=1, tv_nsec=250000000}, NULL, 8) "
                    "= 1 ([{fd=0, revents=POLLIN}], left {tv_sec=1, tv_nsec=249000000})",
                    1250},
        LogLineCase{"PpollWithoutTimeout",
                    "ppoll([{fd=0, events=POLLIN}], 1, NULL, NULL, 8) = 1 ([{fd=0, "
                    "revents=POLLIN}])",
                    -1},
        LogLineCase{"PpollTime64",
                    "ppoll_time64([{fd=0, events=POLLIN}], 1, {tv_sec=0, tv_nsec=5000000}, NULL, "
                    "8) = 0 (Timeout)",
                    5},
        LogLineCase{"PollOfAnotherFile", "poll([{fd=3, events=POLLIN}], 1, 100) = 0 (Timeout)",
                    std::nullopt},
        LogLineCase{"NoPoll", "ioctl(0, TCGETS, {c_iflag=ICRNL}) = 0", std::nullopt}),
    support::CaseName());

TEST_P(GapUnderStrace, IsTheTimeoutOfTheWaitsLongestPoll)
{
    const std::string strace = SEQUENCE_DEMO_STRACE;
    if (const auto why = support::WhyStraceCannotTrace(strace)) {
        GTEST_SKIP() << *why;
    }
    // A log of this process's own: the suites of two builds may run this test at once.
    const std::string log = ::testing::TempDir() + "gap-" + GetParam().name + "-" +
                            std::to_string(getpid()) + ".strace";
    support::Terminal terminal(
        support::Traced(strace, {"-o", log, "-e", kPollCalls}, SEQUENCE_DEMO_PROGRAM));
    ASSERT_TRUE(terminal.WaitsForAKey());
    terminal.Type(GetParam().typed);
    if (!GetParam().then.empty()) {
        std::this_thread::sleep_for(100ms);
        terminal.Type(GetParam().then);
    }
    ASSERT_TRUE(ExitedWith(terminal.Ended(10s), 0));
    const std::vector<int> timeouts = PollTimeouts(log);
    static_cast<void>(std::remove(log.c_str()));
    ASSERT_FALSE(timeouts.empty()) << "no poll for input";
    const int longest = std::ranges::max(timeouts);
    // The time spent between working out the deadline and polling may round it down a little.
    const std::string gap = std::string(GetParam().rule) + " of " + support::Said(GetParam().gap);
    EXPECT_LE(longest, GetParam().gap.count())
        << "the longest poll for input waited " << longest << " ms, beyond " << gap;
    EXPECT_GE(longest, GetParam().gap.count() - 5)
        << "the longest poll for input waited " << longest << " ms, short of " << gap;
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, GapUnderStrace,
    ::testing::Values(
        GapCase{"LoneEscapesKeyGap", "\x1b", kKeyGap, "the key gap"},
        GapCase{"PastesQuietGap", "ab", kQuietGap, "the quiet gap"},
        GapCase{"BracketedPastesPieceGap",
                std::string(support::kPasteStart) + "echo" + std::string(support::kPasteEnd),
                platform::posix::kPieceGap, "the gap after a closing marker"},
        // The poll for the rest of the paste is given the whole bound; the paste's end, a moment
        // later, spares the test the wait for it.
        GapCase{"BracketedPastesTimeLimit", std::string(support::kPasteStart) + "echo",
                platform::posix::kPasteTimeLimit, "the paste's time bound",
                std::string(support::kPasteEnd)}),
    support::CaseName());

} // namespace
