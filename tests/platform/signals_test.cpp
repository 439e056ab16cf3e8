// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/program.h"
#include "support/program_in_terminal.h"
#include "support/terminal.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::ExitedWith;
using support::InKeyMode;
using support::ProgramInTerminal;
using support::SignalCase;

class SignalInTerminal : public ProgramInTerminal,
                         public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalInTerminal, EndsTheProgramByThatSignalWithTheTerminalRestored)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    if (GetParam().typed.empty()) {
        if (kill(terminal().child(), GetParam().signal) != 0) {
            // valgrind keeps the last real-time signal for itself: a test under it cannot send it.
            GTEST_SKIP() << "this signal cannot be sent from here";
        }
    } else {
        terminal().Type(GetParam().typed);
    }
    const std::optional<int> status = terminal().Ended();
    ASSERT_TRUE(status) << "the program went on waiting";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), GetParam().signal);
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

// Every signal whose default action ends a program, listed here on its own rather than taken
// from the program's list. SIGPIPE is missing: the program ignores it, to report a vanished
// reader as a failed write.
INSTANTIATE_TEST_SUITE_P(
    Signals, SignalInTerminal,
    ::testing::Values(
        SignalCase{"CtrlC", "\x03", SIGINT}, SignalCase{"CtrlBackslash", "\x1c", SIGQUIT},
        SignalCase{"Hangup", "", SIGHUP}, SignalCase{"Interrupt", "", SIGINT},
        SignalCase{"Quit", "", SIGQUIT}, SignalCase{"IllegalInstruction", "", SIGILL},
        SignalCase{"Trap", "", SIGTRAP}, SignalCase{"Abort", "", SIGABRT},
        SignalCase{"BusError", "", SIGBUS}, SignalCase{"FloatingPoint", "", SIGFPE},
        SignalCase{"User1", "", SIGUSR1}, SignalCase{"Segfault", "", SIGSEGV},
        SignalCase{"User2", "", SIGUSR2}, SignalCase{"Alarm", "", SIGALRM},
        SignalCase{"Term", "", SIGTERM}, SignalCase{"StackFault", "", SIGSTKFLT},
        SignalCase{"CpuTimeLimit", "", SIGXCPU}, SignalCase{"FileSizeLimit", "", SIGXFSZ},
        SignalCase{"VirtualAlarm", "", SIGVTALRM}, SignalCase{"Profiling", "", SIGPROF},
        SignalCase{"Io", "", SIGIO}, SignalCase{"PowerFailure", "", SIGPWR},
        SignalCase{"BadSystemCall", "", SIGSYS}, SignalCase{"RealTimeFirst", "", SIGRTMIN},
        SignalCase{"RealTimeSecond", "", SIGRTMIN + 1}, SignalCase{"RealTimeLast", "", SIGRTMAX}),
    support::CaseName());

// The program started with SIGUSR1 ignored, as a parent may hand it on.
class WithASignalIgnored : public ProgramInTerminal {
protected:
    WithASignalIgnored()
        : ProgramInTerminal({},
                            {"/bin/sh", "-c", "trap '' USR1; exec \"$0\"", SEQUENCE_DEMO_PROGRAM})
    {
    }
};

TEST_F(WithASignalIgnored, GoesOnWaitingWhenItComes)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    kill(terminal().child(), SIGUSR1);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "the ignored signal ended the program";
    EXPECT_TRUE(InKeyMode(terminal())) << "the ignored signal ended the wait";
    terminal().Type("x");
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0));
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

// Whether process `pid` comes to be stopped within a few seconds, as /proc tells.
bool BecomesStopped(pid_t pid)
{
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        // The state follows the process id and the command's name in parentheses.
        for (int i = 0; i < 3 && stat >> field; ++i) {
        }
        if (field == "T") {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// A fatal signal that comes while the program is stopped, with a key typed meanwhile: once it is
// continued, the restore that ends it must drop that key, or the shell would get it.
TEST_F(ProgramInTerminal, AFatalSignalsRestoreDropsWhatWasTypedWhileStopped)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    kill(terminal().child(), SIGSTOP);
    ASSERT_TRUE(BecomesStopped(terminal().child()));
    terminal().Type("x");
    // The terminal takes a moment to pass a typed byte on to the program's input.
    std::this_thread::sleep_for(100ms);
    kill(terminal().child(), SIGTERM);
    kill(terminal().child(), SIGCONT);
    const std::optional<int> status = terminal().Ended();
    ASSERT_TRUE(status) << "the program went on";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
    EXPECT_EQ(terminal().UnreadInput(), "") << "the key typed while stopped was left for the shell";
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

// Ctrl+Z where no shell could continue the program: here it leads a session of its own, as
// under `xterm -e` or luit, so its process group is orphaned and the kernel drops the stop. The
// wait must take the terminal again and go on until a key.
TEST_F(ProgramInTerminal, CtrlZWithNoShellToContinueItGoesOnWaitingInKeyMode)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    terminal().Type("\x1a");
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "Ctrl+Z ended the program";
    EXPECT_TRUE(InKeyMode(terminal())) << "the wait did not take the terminal again";
    terminal().Type("x");
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0)) << "a key did not end the wait";
    EXPECT_EQ(terminal().UnreadInput(), "");
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

// The program under strace, which slows down or fails its terminal calls (ioctl) as `inject`
// says; skipped, before the test's body, where strace is missing or cannot trace here.
class UnderStrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<std::string> reason = support::WhyStraceCannotTrace(strace_)) {
            GTEST_SKIP() << *reason;
        }
    }

    void Start(const std::string& inject)
    {
        terminal_.emplace(support::Traced(
            strace_, {"-o", "/dev/null", "-e", "trace=ioctl", "-e", "inject=ioctl:" + inject},
            SEQUENCE_DEMO_PROGRAM));
    }

    support::Terminal& terminal()
    {
        return *terminal_;
    }

    // The traced program's process id: strace's one child.
    [[nodiscard]] pid_t Program() const
    {
        const std::string children = "/proc/" + std::to_string(terminal_->child()) + "/task/" +
                                     std::to_string(terminal_->child()) + "/children";
        const auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            std::ifstream list(children);
            pid_t pid = 0;
            if (list >> pid) {
                return pid;
            }
            std::this_thread::sleep_for(2ms);
        }
        throw std::runtime_error("strace started no program");
    }

private:
    std::string strace_ = SEQUENCE_DEMO_STRACE;
    std::optional<support::Terminal> terminal_;
};

// A continue that comes while a fatal signal's handler gives the terminal back must wait until
// the program has ended: run in between, it would take the key mode again. Each terminal call
// returns 100 ms after it took effect here, and the continue comes the moment the terminal is
// back in line mode, while the handler's restore has yet to return.
TEST_F(UnderStrace, AContinueDuringAFatalSignalsRestoreCannotTakeTheTerminalAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start("delay_exit=100000"));
    ASSERT_TRUE(terminal().WaitsForAKey());
    const pid_t program = Program();
    kill(program, SIGTERM);
    ASSERT_TRUE(terminal().BackInLineMode());
    kill(program, SIGCONT);
    const std::optional<int> status = terminal().Ended(10s);
    ASSERT_TRUE(status) << "the program went on";
    // strace ends as its program did, by the same signal.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), terminal().SettingsAtStart()))
        << "the program ended with the terminal in its key mode";
}

// Every other terminal call is interrupted by a signal (EINTR): each must be made again, the
// restore above all.
TEST_F(UnderStrace, TerminalCallsInterruptedBySignalsAreMadeAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start("error=EINTR:when=1+2"));
    ASSERT_TRUE(terminal().WaitsForAKey());
    terminal().Type("x");
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0));
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), terminal().SettingsAtStart()))
        << "an interrupted call left the terminal changed";
    EXPECT_EQ(terminal().UnreadInput(), "");
}

} // namespace
