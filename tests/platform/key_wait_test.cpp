// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/program.h"
#include "support/terminal.h"

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The wait's gap for the rest of a key, as the program keeps it. A complete key must end the
// wait well inside it; a key that only the gap can end (a lone Escape) takes at least that.
constexpr auto kKeyGap = 100ms;
constexpr auto kWellInsideTheGap = kKeyGap / 2;

bool ExitedWith(const std::optional<int>& status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// The program in a terminal, and the terminal's settings from before it started.
class InTerminal : public ::testing::Test {
protected:
    explicit InTerminal(const support::Terminal::Prepare& prepare = {},
                        const std::vector<std::string>& command = {SEQUENCE_DEMO_PROGRAM})
        : terminal_(command, prepare)
    {
    }

    support::Terminal& terminal()
    {
        return terminal_;
    }
    [[nodiscard]] const termios& before() const
    {
        return before_;
    }

private:
    support::Terminal terminal_;
    const termios before_ = terminal_.Settings();
};

TEST_F(InTerminal, WaitsForAKeyWithoutEchoingItThenRestoresTheTerminal)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    EXPECT_EQ(terminal().Screen(), support::ExpectedOutput("\r\n"));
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

// How a key ends the wait: the moment it is whole, or after the gap, when the bytes cannot
// tell whether more of the key is coming.
enum class Ends { kAtOnce, kAfterTheGap };

struct KeyCase {
    const char* name;
    std::string_view firstPart;
    std::string_view rest; // sent a moment later, as over a slow link
    Ends ends;
    friend std::ostream& operator<<(std::ostream& out, const KeyCase& c)
    {
        return out << c.name;
    }
};

class KeyInTerminal : public InTerminal, public ::testing::WithParamInterface<KeyCase> {};

// How long after its last byte a key ended the wait, against how it should end.
void ExpectEndedInTime(Clock::duration took, Ends ends)
{
    if (ends == Ends::kAtOnce) {
        EXPECT_LT(took, kWellInsideTheGap) << "a whole key waited for more";
    } else {
        EXPECT_GE(took, kKeyGap) << "the wait did not give the rest of the key its time";
    }
}

TEST_P(KeyInTerminal, EndsTheWaitInTimeAndLeavesNoByteOfItBehind)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    terminal().Type(GetParam().firstPart);
    if (!GetParam().rest.empty()) {
        std::this_thread::sleep_for(30ms);
        terminal().Type(GetParam().rest);
    }
    const auto lastByte = Clock::now();
    const std::optional<int> status = terminal().Ended();
    const auto took = Clock::now() - lastByte;
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << *status;
    ExpectEndedInTime(took, GetParam().ends);
    EXPECT_EQ(terminal().UnreadInput(), "");
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
    EXPECT_EQ(terminal().Screen(), support::ExpectedOutput("\r\n")) << "the key was echoed";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyInTerminal,
    ::testing::Values(
        KeyCase{"Letter", "a", "", Ends::kAtOnce}, KeyCase{"Enter", "\r", "", Ends::kAtOnce},
        KeyCase{"CtrlS", "\x13", "", Ends::kAtOnce}, KeyCase{"CtrlQ", "\x11", "", Ends::kAtOnce},
        KeyCase{"Escape", "\x1b", "", Ends::kAfterTheGap},
        KeyCase{"Up", "\x1b[A", "", Ends::kAtOnce},
        KeyCase{"UpOverASlowLink", "\x1b", "[A", Ends::kAtOnce},
        KeyCase{"F5", "\x1b[15~", "", Ends::kAtOnce}, KeyCase{"F1", "\x1bOP", "", Ends::kAtOnce},
        KeyCase{"LinuxConsoleF1", "\x1b[[A", "", Ends::kAtOnce},
        KeyCase{"AltX", "\x1bx", "", Ends::kAtOnce},
        KeyCase{"CyrillicLetterInUtf8", "\xd0\xb6", "", Ends::kAtOnce},
        KeyCase{"CyrillicLetterSplit", "\xd0", "\xb6", Ends::kAtOnce},
        KeyCase{"EuroSign", "\xe2\x82\xac", "", Ends::kAtOnce},
        KeyCase{"Emoji", "\xf0\x9f\x98\x80", "", Ends::kAtOnce},
        // A Cyrillic letter from a terminal in CP866, and one in KOI8-R, whose
        // byte looks like the start of a UTF-8 letter.
        KeyCase{"Cp866Letter", "\xa6", "", Ends::kAtOnce},
        KeyCase{"Koi8Letter", "\xd6", "", Ends::kAfterTheGap}),
    support::CaseName());

struct SignalCase {
    const char* name;
    std::string_view typed; // what the user types, or empty where the signal is sent
    int signal;
    friend std::ostream& operator<<(std::ostream& out, const SignalCase& c)
    {
        return out << c.name;
    }
};

class SignalInTerminal : public InTerminal, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalInTerminal, EndsTheProgramByThatSignalWithTheTerminalRestored)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    if (GetParam().typed.empty()) {
        kill(terminal().child(), GetParam().signal);
    } else {
        terminal().Type(GetParam().typed);
    }
    const std::optional<int> status = terminal().Ended();
    ASSERT_TRUE(status) << "the program went on waiting";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), GetParam().signal);
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalInTerminal,
    ::testing::Values(SignalCase{"CtrlC", "\x03", SIGINT},
                      SignalCase{"CtrlBackslash", "\x1c", SIGQUIT}, SignalCase{"Term", "", SIGTERM},
                      SignalCase{"Hangup", "", SIGHUP}, SignalCase{"Quit", "", SIGQUIT},
                      SignalCase{"Alarm", "", SIGALRM}, SignalCase{"User1", "", SIGUSR1},
                      SignalCase{"User2", "", SIGUSR2}, SignalCase{"Abort", "", SIGABRT},
                      SignalCase{"CpuTimeLimit", "", SIGXCPU},
                      SignalCase{"RealTime", "", SIGRTMIN}),
    support::CaseName());

// The program started with SIGUSR1 ignored, as a parent may hand it on.
class WithASignalIgnored : public InTerminal {
protected:
    WithASignalIgnored()
        : InTerminal({}, {"/bin/sh", "-c", "trap '' USR1; exec \"$0\"", SEQUENCE_DEMO_PROGRAM})
    {
    }
};

TEST_F(WithASignalIgnored, GoesOnWaitingWhenItComes)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    kill(terminal().child(), SIGUSR1);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "the ignored signal ended the program";
    EXPECT_FALSE(terminal().BackInLineMode()) << "the ignored signal ended the wait";
    terminal().Type("x");
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0));
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

// A terminal whose settings drop or turn Enter before a program sees it.
class WithEnterTranslated : public InTerminal {
protected:
    WithEnterTranslated()
        : InTerminal([](int fd) {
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
class NonBlocking : public InTerminal {
protected:
    NonBlocking() : InTerminal(SetNonBlocking) {}
};

TEST_F(NonBlocking, StillWaitsForAKeyAndLeavesTheFlagAlone)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "the program ended without a key";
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
class OnAnotherSessionsTerminal : public InTerminal, public ::testing::WithParamInterface<KeyCase> {
protected:
    OnAnotherSessionsTerminal() : InTerminal({}, {"/usr/bin/setsid", "-w", SEQUENCE_DEMO_PROGRAM})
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
                         ::testing::Values(KeyCase{"CtrlC", "\x03", "", Ends::kAtOnce},
                                           KeyCase{"CtrlBackslash", "\x1c", "", Ends::kAtOnce},
                                           KeyCase{"CtrlZ", "\x1a", "", Ends::kAtOnce}),
                         support::CaseName());

// An interactive shell with job control in a terminal, the program run from it as a user would.
class InShell : public ::testing::Test {
protected:
    // Starts the shell `path` by `command`; skips the test where the machine lacks it.
    void Start(const char* path, const std::vector<std::string>& command)
    {
        if (access(path, X_OK) != 0) {
            GTEST_SKIP() << "no " << path;
        }
        shell_.emplace(command);
        ASSERT_TRUE(this->shell().BackInLineMode());
        before_ = this->shell().Settings();
    }

    // The program in front, waiting for its key; its settings then.
    void RunProgram()
    {
        shell().Type(std::string(SEQUENCE_DEMO_PROGRAM) + " >/dev/null\n");
        ASSERT_TRUE(shell().WaitsForAKey());
        waiting_ = shell().Settings();
    }

    // The status of the shell's last command, as the shell says it.
    std::optional<int> LastStatus()
    {
        static const std::regex said(R"(said ([0-9]+)\.)");
        static_cast<void>(shell().Screen());
        shell().Type("printf 'said %s.\\n' $?\n");
        const auto deadline = Clock::now() + 5s;
        std::string screen;
        std::smatch match;
        while (!std::regex_search(screen, match, said) && Clock::now() < deadline) {
            screen += shell().Screen();
        }
        return match.empty() ? std::nullopt : std::optional<int>(std::stoi(match[1]));
    }

    support::Terminal& shell()
    {
        return *shell_;
    }
    [[nodiscard]] const termios& before() const
    {
        return before_;
    }
    [[nodiscard]] const termios& waiting() const
    {
        return waiting_;
    }

private:
    std::optional<support::Terminal> shell_;
    termios before_{};
    termios waiting_{};
};

// dash leaves the terminal's settings alone when a job stops (bash would restore its own and
// hide what the program did).
class SuspendedInDash : public InShell {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start("/bin/dash", {"/bin/dash", "-i"}));
        if (IsSkipped()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(RunProgram());
        shell().Type("\x1a");
    }
};

TEST_F(SuspendedInDash, GivesTheShellItsTerminalBackWhileStopped)
{
    ASSERT_TRUE(shell().BackInLineMode()) << "the stopped program left the terminal in its mode";
    EXPECT_TRUE(support::SameSettings(shell().Settings(), before()));
}

TEST_F(SuspendedInDash, TakesUpTheWaitAgainOnFg)
{
    ASSERT_TRUE(shell().BackInLineMode());
    shell().Type("fg\n");
    ASSERT_TRUE(shell().WaitsForAKey()) << "the continued program is not waiting for a key";
    EXPECT_TRUE(support::SameSettings(shell().Settings(), waiting()));
    static_cast<void>(shell().Screen());

    shell().Type("q");
    ASSERT_TRUE(shell().BackInLineMode());
    EXPECT_EQ(shell().Screen().find('q'), std::string::npos) << "the key was echoed";
    EXPECT_EQ(LastStatus(), 0);
}

// bash as a user has it (without line editing, so that its prompt is in line mode), which
// sends a stopped job SIGCONT after a kill, and restores its settings when a job stops.
class InBash : public InShell {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start("/bin/bash", {"/usr/bin/env", "LC_ALL=C", "/bin/bash",
                                                    "--norc", "--noprofile", "--noediting", "-i"}));
    }
};

TEST_F(InBash, TakesUpTheWaitAgainOnFgAfterAStopSignal)
{
    ASSERT_NO_FATAL_FAILURE(RunProgram());
    kill(-shell().ForegroundGroup(), SIGSTOP);
    ASSERT_TRUE(shell().BackInLineMode());
    shell().Type("fg\n");
    ASSERT_TRUE(shell().WaitsForAKey()) << "the continued program waits in the shell's mode";
    EXPECT_TRUE(support::SameSettings(shell().Settings(), waiting()));
    shell().Type("q");
    ASSERT_TRUE(shell().BackInLineMode());
    EXPECT_EQ(LastStatus(), 0);
    EXPECT_TRUE(support::SameSettings(shell().Settings(), before()));
}

TEST_F(InBash, WaitsForAKeyWhenStartedInTheBackgroundAndBroughtToTheFront)
{
    shell().Type(std::string(SEQUENCE_DEMO_PROGRAM) + " >/dev/null &\n");
    std::this_thread::sleep_for(300ms);
    shell().Type("fg\n");
    ASSERT_TRUE(shell().WaitsForAKey());
    shell().Type("q");
    ASSERT_TRUE(shell().BackInLineMode());
    EXPECT_EQ(LastStatus(), 0);
    EXPECT_TRUE(support::SameSettings(shell().Settings(), before()));
}

// A job that is not in front is ended by a signal as it would be: it has no terminal to give
// back, and touching it from there would stop the job instead.
struct BackgroundJobCase {
    const char* name;
    bool suspended; // with Ctrl+Z while it waits; else started in the background
    std::string_view kill;
    std::string_view ending; // how bash reports the job's end, by that signal
    friend std::ostream& operator<<(std::ostream& out, const BackgroundJobCase& c)
    {
        return out << c.name;
    }
};

class BackgroundJobInBash : public InBash, public ::testing::WithParamInterface<BackgroundJobCase> {
protected:
    void PutProgramInTheBackground(bool suspended)
    {
        if (suspended) {
            ASSERT_NO_FATAL_FAILURE(RunProgram());
            shell().Type("\x1a");
            ASSERT_TRUE(shell().BackInLineMode());
        } else {
            shell().Type(std::string(SEQUENCE_DEMO_PROGRAM) + " >/dev/null &\n");
            std::this_thread::sleep_for(300ms);
        }
    }
};

TEST_P(BackgroundJobInBash, EndsByTheSignalItIsSent)
{
    ASSERT_NO_FATAL_FAILURE(PutProgramInTheBackground(GetParam().suspended));
    // bash reports the job's end before its next prompt, the one after the pause.
    static_cast<void>(shell().Screen());
    shell().Type(std::string(GetParam().kill) + "; sleep 0.5\n");
    const std::string screen = shell().ScreenUntil(GetParam().ending);
    EXPECT_NE(screen.find(GetParam().ending), std::string::npos)
        << "the job did not end by its signal; bash showed:\n"
        << screen;
    EXPECT_TRUE(support::SameSettings(shell().Settings(), before()));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, BackgroundJobInBash,
    ::testing::Values(BackgroundJobCase{"SuspendedThenKilled", true, "kill %1", "Terminated"},
                      BackgroundJobCase{"SuspendedThenHungUp", true, "kill -HUP %1", "Hangup"},
                      BackgroundJobCase{"StartedInTheBackgroundThenKilled", false, "kill %1",
                                        "Terminated"}),
    support::CaseName());

} // namespace
