// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/program.h"
#include "support/terminal.h"

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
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
// What the gap may take at most on a machine with every core busy.
constexpr auto kGapAtMost = kKeyGap + 400ms;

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
        return terminal_.SettingsAtStart();
    }

private:
    support::Terminal terminal_;
};

// A terminal as a UTF-8 terminal, tmux or ssh sets it up: with IUTF8, which says its
// characters come as UTF-8. Without it, a terminal sends each character as one byte.
void SetUtf8(int fd)
{
    termios settings{};
    tcgetattr(fd, &settings);
    settings.c_iflag |= IUTF8;
    tcsetattr(fd, TCSANOW, &settings);
}

bool InKeyMode(const support::Terminal& terminal)
{
    return (terminal.Settings().c_lflag & ICANON) == 0;
}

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

// How the terminal sends characters beyond ASCII.
enum class Charset { kUtf8, kEightBit };

struct KeyCase {
    const char* name;
    std::string_view firstPart;
    std::string_view rest; // sent a moment later, as over a slow link
    Ends ends;
    Charset charset = Charset::kUtf8;
    friend std::ostream& operator<<(std::ostream& out, const KeyCase& c)
    {
        return out << c.name;
    }
};

class KeyInTerminal : public InTerminal, public ::testing::WithParamInterface<KeyCase> {
protected:
    KeyInTerminal()
        : InTerminal(GetParam().charset == Charset::kUtf8 ? SetUtf8 : support::Terminal::Prepare())
    {
    }
};

// How long a key ended the wait after its last byte was sent (the clock started before the
// write, so the gap cannot look shorter than it was), against how it should end.
void ExpectEndedInTime(Clock::duration took, Ends ends)
{
    if (ends == Ends::kAtOnce) {
        EXPECT_LT(took, kWellInsideTheGap) << "a whole key waited for more";
    } else {
        EXPECT_GE(took, kKeyGap) << "the wait did not give the rest of the key its time";
        EXPECT_LT(took, kGapAtMost) << "the wait for the rest of a key is too long";
    }
}

TEST_P(KeyInTerminal, EndsTheWaitInTimeAndLeavesNoByteOfItBehind)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    auto lastByte = Clock::now();
    terminal().Type(GetParam().firstPart);
    if (!GetParam().rest.empty()) {
        std::this_thread::sleep_for(30ms);
        lastByte = Clock::now();
        terminal().Type(GetParam().rest);
    }
    const std::optional<int> status = terminal().Ended();
    const auto took = Clock::now() - lastByte;
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << *status;
    ExpectEndedInTime(took, GetParam().ends);
    EXPECT_EQ(terminal().UnreadInput(), "");
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
    EXPECT_EQ(terminal().Screen(), support::ExpectedOutput("\r\n")) << "the key was echoed";
}

constexpr auto kEightBit = Charset::kEightBit;

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyInTerminal,
    ::testing::Values(
        KeyCase{"Letter", "a", "", Ends::kAtOnce}, KeyCase{"Enter", "\r", "", Ends::kAtOnce},
        KeyCase{"CtrlS", "\x13", "", Ends::kAtOnce}, KeyCase{"CtrlQ", "\x11", "", Ends::kAtOnce},
        // A paste: its first key ends the wait, and the rest is dropped, not left for the shell.
        KeyCase{"PasteInOneWrite", "ab", "", Ends::kAtOnce},
        KeyCase{"Escape", "\x1b", "", Ends::kAfterTheGap},
        KeyCase{"Up", "\x1b[A", "", Ends::kAtOnce},
        KeyCase{"UpOverASlowLink", "\x1b", "[A", Ends::kAtOnce},
        KeyCase{"F5", "\x1b[15~", "", Ends::kAtOnce}, KeyCase{"F1", "\x1bOP", "", Ends::kAtOnce},
        KeyCase{"LinuxConsoleF1", "\x1b[[A", "", Ends::kAtOnce},
        KeyCase{"AltX", "\x1bx", "", Ends::kAtOnce},
        // rxvt's Shift+Delete and Shift+F11.
        KeyCase{"RxvtShiftDelete", "\x1b[3$", "", Ends::kAtOnce},
        KeyCase{"RxvtShiftF11", "\x1b[23$", "", Ends::kAtOnce},
        // An X10 mouse report left on by an earlier program, whole and in two writes.
        KeyCase{"MouseReport", "\x1b[M !!", "", Ends::kAtOnce},
        KeyCase{"MouseReportInTwoWrites", "\x1b[M", " !!", Ends::kAtOnce},
        KeyCase{"CyrillicLetterInUtf8", "\xd0\xb6", "", Ends::kAtOnce},
        KeyCase{"CyrillicLetterSplit", "\xd0", "\xb6", Ends::kAtOnce},
        KeyCase{"EuroSign", "\xe2\x82\xac", "", Ends::kAtOnce},
        KeyCase{"Emoji", "\xf0\x9f\x98\x80", "", Ends::kAtOnce},
        // In a UTF-8 terminal a byte that leads a character waits for the rest of it.
        KeyCase{"LeadByteAloneInUtf8", "\xd6", "", Ends::kAfterTheGap},
        // Letters of 8-bit terminals, where every byte is a character: CP866 'а', 'р' and 'я',
        // and KOI8-R 'ж' and 'Я', most of which look like UTF-8 lead bytes.
        KeyCase{"Cp866SmallA", "\xa0", "", Ends::kAtOnce, kEightBit},
        KeyCase{"Cp866SmallEr", "\xe0", "", Ends::kAtOnce, kEightBit},
        KeyCase{"Cp866SmallYa", "\xef", "", Ends::kAtOnce, kEightBit},
        KeyCase{"Koi8SmallZhe", "\xd6", "", Ends::kAtOnce, kEightBit},
        KeyCase{"Koi8CapitalYa", "\xf1", "", Ends::kAtOnce, kEightBit},
        KeyCase{"EightBitAltLetter", "\x1b\xd6", "", Ends::kAtOnce, kEightBit},
        KeyCase{"EightBitUp", "\x1b[A", "", Ends::kAtOnce, kEightBit}),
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
    EXPECT_TRUE(InKeyMode(terminal())) << "the ignored signal ended the wait";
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

// The program under strace, which slows down or fails its terminal calls (ioctl) as `inject`
// says; skipped where strace is missing or cannot trace here.
class UnderStrace : public ::testing::Test {
protected:
    void Start(const std::string& inject)
    {
        const std::string strace = SEQUENCE_DEMO_STRACE;
        if (strace.empty() || support::Run({strace, "-o", "/dev/null", "/bin/true"},
                                           support::Input::kDevNull, support::Output::kPipe)
                                      .status != 0) {
            GTEST_SKIP() << "strace is missing or cannot trace here";
        }
        terminal_.emplace(std::vector<std::string>{strace, "-o", "/dev/null", "-e", "trace=ioctl",
                                                   "-e", "inject=ioctl:" + inject,
                                                   SEQUENCE_DEMO_PROGRAM});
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

// How a job in front is stopped: Ctrl+Z, or a stop signal sent with kill; SIGTTIN and SIGTTOU,
// which the kernel sends only to the background, stop a job in front just the same.
struct StopCase {
    const char* name;
    std::string_view typed; // what the user types, or empty where the signal is sent
    int signal;
    friend std::ostream& operator<<(std::ostream& out, const StopCase& c)
    {
        return out << c.name;
    }
};

// dash leaves the terminal's settings alone when a job stops (bash would restore its own and
// hide what the program did).
class StoppedInDash : public InShell, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start("/bin/dash", {"/bin/dash", "-i"}));
        if (IsSkipped()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(RunProgram());
        if (GetParam().typed.empty()) {
            kill(-shell().ForegroundGroup(), GetParam().signal);
        } else {
            shell().Type(GetParam().typed);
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

INSTANTIATE_TEST_SUITE_P(Stops, StoppedInDash,
                         ::testing::Values(StopCase{"CtrlZ", "\x1a", SIGTSTP},
                                           StopCase{"TerminalInput", "", SIGTTIN},
                                           StopCase{"TerminalOutput", "", SIGTTOU}),
                         support::CaseName());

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
            ASSERT_NO_FATAL_FAILURE(RunProgram());
            shell().Type("\x1a");
            ASSERT_TRUE(shell().BackInLineMode());
            shell().Type("stty -echoe\n");
            break;
        case Behind::kStoppedThenSentOn:
            // SIGSTOP cannot be caught: the job still holds the key mode when it goes on behind.
            ASSERT_NO_FATAL_FAILURE(RunProgram());
            kill(-shell().ForegroundGroup(), SIGSTOP);
            ASSERT_TRUE(shell().BackInLineMode());
            shell().Type("stty -echoe; bg\n");
            break;
        case Behind::kStartedThere:
            shell().Type("stty -echoe; " + std::string(SEQUENCE_DEMO_PROGRAM) + " >/dev/null &\n");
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

} // namespace
