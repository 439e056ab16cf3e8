#include "support/case_name.h"
#include "support/program.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

bool SameSettings(const termios& left, const termios& right)
{
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0;
}

// The program started on a pseudo-terminal of its own, as it would run in a terminal window.
// The test keeps the terminal's both ends, so that it can type, read the screen and look at the
// terminal's settings and unread input after the program has gone.
class InTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            RunProgram();
        }
    }

    void TearDown() override
    {
        if (child_ > 0 && !ended_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(master_);
        close(slave_);
    }

    // True once the program has put the terminal into its key-at-a-time mode.
    bool WaitsForAKey()
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            termios now{};
            if (tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) == 0) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    void Type(std::string_view keys) const
    {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Everything the terminal has shown since the last look.
    std::string Screen() const
    {
        std::string shown;
        std::array<char, 1024> chunk{};
        pollfd screen{master_, POLLIN, 0};
        while (poll(&screen, 1, 100) > 0 && (screen.revents & POLLIN) != 0) {
            const ssize_t count = read(master_, chunk.data(), chunk.size());
            if (count <= 0) {
                break;
            }
            shown.append(chunk.data(), static_cast<std::size_t>(count));
        }
        return shown;
    }

    std::optional<int> Ended()
    {
        std::optional<int> status = support::WaitForExit(child_, 5s);
        ended_ = status.has_value();
        return status;
    }

    termios Settings() const
    {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }

    // Input that reached the terminal but nobody read: what a shell would get next.
    std::string UnreadInput() const
    {
        termios raw = Settings();
        const termios kept = raw;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &raw);
        std::string unread;
        std::array<char, 256> chunk{};
        for (ssize_t count = 0; (count = read(slave_, chunk.data(), chunk.size())) > 0;) {
            unread.append(chunk.data(), static_cast<std::size_t>(count));
        }
        tcsetattr(slave_, TCSANOW, &kept);
        return unread;
    }

    [[nodiscard]] pid_t child() const
    {
        return child_;
    }
    [[nodiscard]] const termios& before() const
    {
        return before_;
    }

private:
    [[noreturn]] void RunProgram() const
    {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        dup2(slave_, STDERR_FILENO);
        close(master_);
        close(slave_);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            std::signal(signal, SIG_DFL);
        }
        execl(SEQUENCE_DEMO_PROGRAM, SEQUENCE_DEMO_PROGRAM, nullptr);
        _exit(127);
    }

    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    pid_t child_ = -1;
    bool ended_ = false;
};

// The block as a terminal shows it: the terminal turns each "\n" into "\r\n".
std::string ExpectedScreen()
{
    std::string screen;
    for (const char byte : support::ExpectedOutput()) {
        screen += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    }
    return screen;
}

TEST_F(InTerminal, WaitsForAKeyWithoutEchoingItThenRestoresTheTerminal)
{
    ASSERT_TRUE(WaitsForAKey());
    EXPECT_EQ(Screen(), ExpectedScreen());
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(waitpid(child(), nullptr, WNOHANG), 0) << "the program ended without a key";

    Type("x");
    const std::optional<int> status = Ended();
    ASSERT_TRUE(status) << "a key did not end the wait";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(Screen(), "") << "the key was echoed";
    EXPECT_TRUE(SameSettings(Settings(), before()));
    EXPECT_EQ(UnreadInput(), "");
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
    ASSERT_TRUE(WaitsForAKey());
    Type(GetParam().firstPart);
    if (!GetParam().rest.empty()) {
        std::this_thread::sleep_for(30ms);
        Type(GetParam().rest);
    }
    const std::optional<int> status = Ended();
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(UnreadInput(), "");
    EXPECT_TRUE(SameSettings(Settings(), before()));
    EXPECT_EQ(Screen(), ExpectedScreen()) << "the key was echoed";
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
    ASSERT_TRUE(WaitsForAKey());
    if (GetParam().typed.empty()) {
        kill(child(), GetParam().signal);
    } else {
        Type(GetParam().typed);
    }
    const std::optional<int> status = Ended();
    ASSERT_TRUE(status) << "the program went on waiting";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), GetParam().signal);
    EXPECT_TRUE(SameSettings(Settings(), before()));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInTerminal,
                         ::testing::Values(SignalCase{"CtrlC", "\x03", SIGINT},
                                           SignalCase{"CtrlBackslash", "\x1c", SIGQUIT},
                                           SignalCase{"Term", "", SIGTERM},
                                           SignalCase{"Hangup", "", SIGHUP},
                                           SignalCase{"Quit", "", SIGQUIT}),
                         support::CaseName());

} // namespace
