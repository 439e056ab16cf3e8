#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/terminal.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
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

// The program in a terminal, and the terminal's settings from before it started.
class InTerminal : public ::testing::Test {
protected:
    support::Terminal terminal{{SEQUENCE_DEMO_PROGRAM}};
    const termios before = terminal.Settings();
};

TEST_F(InTerminal, WaitsForAKeyWithoutEchoingItThenRestoresTheTerminal)
{
    ASSERT_TRUE(terminal.WaitsForAKey());
    EXPECT_EQ(terminal.Screen(), support::ExpectedOutput("\r\n"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal.StillRunning()) << "the program ended without a key";

    terminal.Type("x");
    const std::optional<int> status = terminal.Ended();
    ASSERT_TRUE(status) << "a key did not end the wait";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(terminal.Screen(), "") << "the key was echoed";
    EXPECT_TRUE(support::SameSettings(terminal.Settings(), before));
    EXPECT_EQ(terminal.UnreadInput(), "");
}

struct KeyCase {
    const char* name;
    std::string_view firstPart;
    std::string_view rest; // sent a moment later, as over a slow link
    friend std::ostream& operator<<(std::ostream& out, const KeyCase& c)
    {
        return out << c.name;
    }
};

class KeyInTerminal : public InTerminal, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyInTerminal, EndsTheWaitAndLeavesNoByteOfItBehind)
{
    ASSERT_TRUE(terminal.WaitsForAKey());
    terminal.Type(GetParam().firstPart);
    if (!GetParam().rest.empty()) {
        std::this_thread::sleep_for(30ms);
        terminal.Type(GetParam().rest);
    }
    const std::optional<int> status = terminal.Ended();
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(terminal.UnreadInput(), "");
    EXPECT_TRUE(support::SameSettings(terminal.Settings(), before));
    EXPECT_EQ(terminal.Screen(), support::ExpectedOutput("\r\n")) << "the key was echoed";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyInTerminal,
                         ::testing::Values(KeyCase{"Letter", "a", ""}, KeyCase{"Enter", "\r", ""},
                                           KeyCase{"Escape", "\x1b", ""},
                                           KeyCase{"UpArrow", "\x1b[A", ""},
                                           KeyCase{"UpArrowOverASlowLink", "\x1b", "[A"},
                                           KeyCase{"F5", "\x1b[15~", ""},
                                           KeyCase{"CyrillicLetterInUtf8", "\xd0\xb6", ""},
                                           KeyCase{"CyrillicLetterSplit", "\xd0", "\xb6"}),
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
    ASSERT_TRUE(terminal.WaitsForAKey());
    if (GetParam().typed.empty()) {
        kill(terminal.child(), GetParam().signal);
    } else {
        terminal.Type(GetParam().typed);
    }
    const std::optional<int> status = terminal.Ended();
    ASSERT_TRUE(status) << "the program went on waiting";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), GetParam().signal);
    EXPECT_TRUE(support::SameSettings(terminal.Settings(), before));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInTerminal,
                         ::testing::Values(SignalCase{"CtrlC", "\x03", SIGINT},
                                           SignalCase{"CtrlBackslash", "\x1c", SIGQUIT},
                                           SignalCase{"Term", "", SIGTERM},
                                           SignalCase{"Hangup", "", SIGHUP},
                                           SignalCase{"Quit", "", SIGQUIT}),
                         support::CaseName());

// The program suspended with Ctrl+Z in a shell with job control, as a user would do it. The
// shell is dash, which leaves the terminal's settings alone when a job stops (bash would restore
// its own and hide what the program did).
class SuspendedInTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/bin/dash", X_OK) != 0) {
            GTEST_SKIP() << "no /bin/dash to suspend the program in";
        }
        shell_.emplace(std::vector<std::string>{"/bin/dash", "-i"});
        ASSERT_TRUE(shell().BackInLineMode());
        before_ = shell().Settings();
        shell().Type(std::string(SEQUENCE_DEMO_PROGRAM) + " >/dev/null\n");
        ASSERT_TRUE(shell().WaitsForAKey());
        waiting_ = shell().Settings();
        shell().Type("\x1a");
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

TEST_F(SuspendedInTerminal, GivesTheShellItsTerminalBackWhileStopped)
{
    ASSERT_TRUE(shell().BackInLineMode()) << "the stopped program left the terminal in its mode";
    EXPECT_TRUE(support::SameSettings(shell().Settings(), before()));
}

TEST_F(SuspendedInTerminal, TakesUpTheWaitAgainOnFg)
{
    ASSERT_TRUE(shell().BackInLineMode());
    shell().Type("fg\n");
    ASSERT_TRUE(shell().WaitsForAKey()) << "the continued program is not waiting for a key";
    EXPECT_TRUE(support::SameSettings(shell().Settings(), waiting()));
    static_cast<void>(shell().Screen());

    shell().Type("q");
    ASSERT_TRUE(shell().BackInLineMode());
    EXPECT_EQ(shell().Screen().find('q'), std::string::npos) << "the key was echoed";
    shell().Type("echo \"status=$?\"; exit\n");
    ASSERT_TRUE(shell().Ended());
    EXPECT_NE(shell().Screen().find("status=0"), std::string::npos);
}

} // namespace
