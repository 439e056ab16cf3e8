// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/program.h"
#include "support/program_in_terminal.h"
#include "support/terminal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An interactive shell with job control in a terminal, the program run from it as a user would.
class InShell : public ::testing::Test {
protected:
    static constexpr const char* kPrompt = "ready> ";

    // Starts the shell `path` by `command` (after env(1), which sets its prompt); skips the test
    // where the machine lacks it. The shell's settings are taken once it prompts: it may set
    // the terminal to its liking before.
    void Start(const char* path, const std::vector<std::string>& command)
    {
        if (access(path, X_OK) != 0) {
            GTEST_SKIP() << "no " << path;
        }
        std::vector<std::string> prompted{"/usr/bin/env", std::string("PS1=") + kPrompt};
        prompted.insert(prompted.end(), command.begin(), command.end());
        shell_.emplace(prompted);
        ASSERT_NE(shell().ScreenUntil(kPrompt).find(kPrompt), std::string::npos)
            << "the shell did not prompt";
        ASSERT_TRUE(shell().BackInLineMode());
        before_ = shell().Settings();
    }

    // The program as the shell reads it: quoted, since a build folder's path may hold a space.
    static std::string Program()
    {
        return "'" + std::string(SEQUENCE_DEMO_PROGRAM) + "'";
    }

    // The program in front, waiting for its key; its settings then.
    void RunProgram()
    {
        shell().Type(Program() + " >/dev/null\n");
        ASSERT_TRUE(shell().WaitsForAKey());
        waiting_ = shell().Settings();
    }

    // Runs the program, stops it by `signal` (typed as `typed` where that is not empty, else
    // sent to the job in front), and types `then` once the shell has its terminal back.
    void RunProgramAndStopIt(std::string_view typed, int signal, std::string_view then = "")
    {
        ASSERT_NO_FATAL_FAILURE(RunProgram());
        if (typed.empty()) {
            kill(-shell().ForegroundGroup(), signal);
        } else {
            shell().Type(typed);
        }
        ASSERT_TRUE(shell().BackInLineMode());
        shell().Type(then);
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

// How a job in front is stopped: Ctrl+Z, or a stop signal sent with kill; SIGTTIN and SIGTTOU,
// which the kernel sends only to the background, stop a job in front just the same.
using StopCase = support::SignalCase;

// dash leaves the terminal's settings alone when a job stops (bash would restore its own and
// hide what the program did).
class StoppedInDash : public InShell, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start("/bin/dash", {"/bin/dash", "-i"}));
        if (!IsSkipped()) {
            RunProgramAndStopIt(GetParam().typed, GetParam().signal);
        }
    }
};

TEST_P(StoppedInDash, GivesTheShellItsTerminalBackWhileStopped)
{
    ASSERT_TRUE(shell().BackInLineMode()) << "the stopped program left the terminal in its mode";
    EXPECT_TRUE(support::SameSettings(shell().Settings(), before()));
}

TEST_P(StoppedInDash, TakesUpTheWaitAgainOnFg)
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

// The handler of a stop stays in place after the continue: a second stop gives the terminal back
// as the first did.
TEST_P(StoppedInDash, GivesTheShellItsTerminalBackAtEveryStop)
{
    ASSERT_TRUE(shell().BackInLineMode());
    shell().Type("fg\n");
    ASSERT_TRUE(shell().WaitsForAKey()) << "the continued program is not waiting for a key";
    if (GetParam().typed.empty()) {
        kill(-shell().ForegroundGroup(), GetParam().signal);
    } else {
        shell().Type(GetParam().typed);
    }
    ASSERT_TRUE(shell().BackInLineMode()) << "the second stop left the terminal in key mode";
    EXPECT_TRUE(support::SameSettings(shell().Settings(), before()));
}

// What the user changes in the shell while the program is stopped stays once it has ended: it
// gives back the settings that it found when it was continued, not those from before the stop.
TEST_P(StoppedInDash, LeavesWhatTheShellChangedWhileItWasStopped)
{
    ASSERT_TRUE(shell().BackInLineMode());
    static_cast<void>(shell().Screen());
    shell().Type("stty -ixon\n");
    ASSERT_NE(shell().ScreenUntil(kPrompt).find(kPrompt), std::string::npos)
        << "the shell did not prompt after stty";
    shell().Type("fg\n");
    ASSERT_TRUE(shell().WaitsForAKey()) << "the continued program is not waiting for a key";
    shell().Type("q");
    ASSERT_TRUE(shell().BackInLineMode());
    termios changed = before();
    changed.c_iflag &= ~static_cast<tcflag_t>(IXON);
    EXPECT_TRUE(support::SameSettings(shell().Settings(), changed))
        << "the program undid what stty did while it was stopped";
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedInDash,
                         ::testing::Values(StopCase{"CtrlZ", "\x1a", SIGTSTP},
                                           StopCase{"TerminalInput", "", SIGTTIN},
                                           StopCase{"TerminalOutput", "", SIGTTOU}),
                         support::CaseName());

class InDash : public InShell {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start("/bin/dash", {"/bin/dash", "-i"}));
    }

    // Runs the program, types an Escape and Ctrl+Z 10 ms later, while the wait waits for the
    // rest of a key. A machine slow enough to let that gap run out first ends the program by
    // itself, which shows nothing of a continued wait; then the program is run and stopped again.
    void StopInAnEscapesGap()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(RunProgram());
            shell().Type("\x1b");
            std::this_thread::sleep_for(10ms); // the wait has read it and waits for the rest
            shell().Type("\x1a");
            ASSERT_TRUE(shell().BackInLineMode());
            if (shell().ScreenUntil(kPrompt).find("Stopped") != std::string::npos) {
                return;
            }
        }
        FAIL() << "the Escape's gap ran out before its stop, three times";
    }
};

// An Escape whose gap for the rest of a key a stop cuts short: the continued wait finds the gap
// over and takes the Escape as the key, with nothing more to come.
TEST_F(InDash, EndsAtAnEscapeWhoseGapAStopCutShortOnceContinued)
{
    ASSERT_NO_FATAL_FAILURE(StopInAnEscapesGap());
    std::this_thread::sleep_for(200ms); // the gap runs out while the program is stopped
    shell().Type("fg\n");
    const std::string screen = shell().ScreenUntil(kPrompt);
    ASSERT_NE(screen.find(kPrompt), std::string::npos) << "the continued wait went on:\n" << screen;
    EXPECT_EQ(LastStatus(), 0);
    EXPECT_TRUE(support::SameSettings(shell().Settings(), before()));
}

// bash as a user has it (without line editing, so that its prompt is in line mode), which
// sends a stopped job SIGCONT after a kill, and restores its settings when a job stops.
class InBash : public InShell {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start(
            "/bin/bash", {"LC_ALL=C", "/bin/bash", "--norc", "--noprofile", "--noediting", "-i"}));
    }
};

// What the shell was told before it ran the program that a stop signal then stopped: nothing,
// or to ignore continues, which its jobs then start with ignored too.
struct ShellCase {
    const char* name;
    std::string_view first;
    friend std::ostream& operator<<(std::ostream& out, const ShellCase& c)
    {
        return out << c.name;
    }
};

class StopSignalInBash : public InBash, public ::testing::WithParamInterface<ShellCase> {};

TEST_P(StopSignalInBash, TakesUpTheWaitAgainOnFg)
{
    shell().Type(GetParam().first);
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

INSTANTIATE_TEST_SUITE_P(Shells, StopSignalInBash,
                         ::testing::Values(ShellCase{"AsItStarts", ""},
                                           ShellCase{"IgnoringContinues", "trap '' CONT\n"}),
                         support::CaseName());

TEST_F(InBash, WaitsForAKeyWhenStartedInTheBackgroundAndBroughtToTheFront)
{
    shell().Type(Program() + " >/dev/null &\n");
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
// How the job got behind: stopped while it waited, then perhaps sent on in the background, or
// started there.
enum class Behind { kSuspended, kStoppedThenSentOn, kStartedThere };

struct BackgroundJobCase {
    const char* name;
    Behind behind;
    std::string_view kill;
    std::string_view ending; // how bash reports the job's end, by that signal
    friend std::ostream& operator<<(std::ostream& out, const BackgroundJobCase& c)
    {
        return out << c.name;
    }
};

class BackgroundJobInBash : public InBash, public ::testing::WithParamInterface<BackgroundJobCase> {
protected:
    // Puts the job behind. The shell then changes a setting of its own, which a job that
    // wrote its settings from behind would undo.
    void PutProgramInTheBackground(Behind behind)
    {
        switch (behind) {
        case Behind::kSuspended:
            RunProgramAndStopIt("\x1a", SIGTSTP, "stty -echoe\n");
            break;
        case Behind::kStoppedThenSentOn:
            // SIGSTOP cannot be caught: the job still holds the key mode when it goes on behind.
            RunProgramAndStopIt("", SIGSTOP, "stty -echoe; bg\n");
            break;
        case Behind::kStartedThere:
            shell().Type("stty -echoe; " + Program() + " >/dev/null &\n");
            break;
        }
        std::this_thread::sleep_for(300ms);
    }
};

TEST_P(BackgroundJobInBash, EndsByTheSignalItIsSent)
{
    ASSERT_NO_FATAL_FAILURE(PutProgramInTheBackground(GetParam().behind));
    // bash reports the job's end before its next prompt, the one after the pause.
    static_cast<void>(shell().Screen());
    shell().Type(std::string(GetParam().kill) + "; sleep 0.5\n");
    const std::string screen = shell().ScreenUntil(GetParam().ending);
    EXPECT_NE(screen.find(GetParam().ending), std::string::npos)
        << "the job did not end by its signal; bash showed:\n"
        << screen;
    termios expected = before();
    expected.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
    EXPECT_TRUE(support::SameSettings(shell().Settings(), expected))
        << "the job changed the terminal from the background";
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, BackgroundJobInBash,
    ::testing::Values(
        BackgroundJobCase{"SuspendedThenKilled", Behind::kSuspended, "kill %1", "Terminated"},
        BackgroundJobCase{"SuspendedThenHungUp", Behind::kSuspended, "kill -HUP %1", "Hangup"},
        BackgroundJobCase{"StoppedThenSentOnThenKilled", Behind::kStoppedThenSentOn, "kill %1",
                          "Terminated"},
        BackgroundJobCase{"StartedInTheBackgroundThenKilled", Behind::kStartedThere, "kill %1",
                          "Terminated"}),
    support::CaseName());

// The terminal that a test runs a command in takes every process that the command started with
// it when it goes, whatever process group or session it is in: a job stopped or spinning in a
// failed test must not outlive the test.
// Where the command's job runs: in its session but a process group of its own (a shell's job), or
// in a session of its own (under setsid, which waits for it).
enum class JobIn { kAGroupOfItsOwn, kASessionOfItsOwn };

struct LeftJobCase {
    const char* name;
    const char* script; // says "job PID." for the job, which never ends by itself
    JobIn in;
    friend std::ostream& operator<<(std::ostream& out, const LeftJobCase& c)
    {
        return out << c.name;
    }
};

class TerminalOfATest : public ::testing::TestWithParam<LeftJobCase> {};

bool Alive(pid_t pid)
{
    return std::ranges::any_of(support::LiveProcesses(),
                               [&](const support::Process& process) { return process.pid == pid; });
}

// The running `job` is where a case puts it, with respect to the terminal's `session`.
void ExpectJobIn(pid_t job, pid_t session, JobIn in)
{
    if (in == JobIn::kASessionOfItsOwn) {
        ASSERT_EQ(getsid(job), job) << "the job is not in a session of its own";
        return;
    }
    ASSERT_EQ(getsid(job), session);
    ASSERT_EQ(getpgid(job), job) << "the job is not in a process group of its own";
    const std::vector<pid_t> running = support::SessionProcesses(session);
    ASSERT_NE(std::ranges::find(running, job), running.end()) << "the session's job not found";
}

TEST_P(TerminalOfATest, EndsEveryProcessItsCommandStartedWithIt)
{
    pid_t session = 0;
    pid_t job = 0;
    {
        support::Terminal terminal({"/bin/sh", "-c", GetParam().script});
        static const std::regex started(R"(job ([0-9]+)\.)");
        const std::string screen = terminal.ScreenUntil(".");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(screen, match, started)) << screen;
        session = terminal.child();
        job = std::stoi(match[1]);
        ASSERT_TRUE(Alive(job)) << "the job is not running";
        ASSERT_NO_FATAL_FAILURE(ExpectJobIn(job, session, GetParam().in));
    }
    EXPECT_FALSE(Alive(job)) << "the job outlived the terminal";
    EXPECT_EQ(support::SessionProcesses(session), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, TerminalOfATest,
    ::testing::Values(
        LeftJobCase{"JobInAGroupOfItsOwn", "set -m; sleep 1000 & echo \"job $!.\"; sleep 1000",
                    JobIn::kAGroupOfItsOwn},
        LeftJobCase{"JobInASessionOfItsOwn",
                    "set -m; setsid -w sh -c 'echo \"job $$.\"; exec sleep 1000' & sleep 1000",
                    JobIn::kASessionOfItsOwn}),
    support::CaseName());

} // namespace
