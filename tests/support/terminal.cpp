// SPDX-License-Identifier: MIT
#include "support/terminal.h"

#include "support/program.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace support {

using namespace std::chrono_literals;

// posix_openpt and the name of its other end rather than openpty, whose TIOCGPTPEER valgrind
// does not know.
Terminal::Terminal(const std::vector<std::string>& command, const Prepare& prepare)
    : master_(posix_openpt(O_RDWR | O_NOCTTY))
{
    std::array<char, 64> name{};
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name.data(), name.size()) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    slave_ = open(name.data(), O_RDWR | O_NOCTTY); // NOLINT(cppcoreguidelines-pro-type-vararg)
    if (slave_ < 0) {
        throw std::runtime_error("cannot open a pseudo-terminal's other end");
    }
    if (prepare) {
        prepare(slave_);
    }
    atStart_ = Settings();
    std::vector<std::string> environment = TerminalEnvironment();
    child_ = fork();
    if (child_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child_ == 0) {
        Exec(command, environment);
    }
}

// The test's environment with the locale of a UTF-8 terminal, whatever locale the tests were
// started in: LANG=C.UTF-8, and neither LC_ALL nor LC_CTYPE, which a command sets where it
// needs another.
std::vector<std::string> Terminal::TerminalEnvironment()
{
    std::vector<std::string> environment{"LANG=C.UTF-8"};
    // environ, <unistd.h>'s own, is an array that ends in a null pointer, walked as one.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,cppcoreguidelines-pro-bounds-pointer-arithmetic)
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (!entry.starts_with("LANG=") && !entry.starts_with("LC_ALL=") &&
            !entry.starts_with("LC_CTYPE=")) {
            environment.emplace_back(entry);
        }
    }
    return environment;
}

// Ends every process of the command's session, a job in a process group of its own too, and every
// process that any of them started elsewhere (under setsid, say): each would outlive its test
// otherwise, stopped or spinning. The command is picked by its id too, in case it has not made
// its session yet; once it has been waited for, its id may be another's.
Terminal::~Terminal()
{
    EndProcesses([child = child_, ended = ended_](const Process& process) {
        return process.session == child || (!ended && process.pid == child);
    });
    if (!ended_) {
        waitpid(child_, nullptr, 0);
    }
    close(master_);
    close(slave_);
}

// In the child: the terminal becomes its controlling terminal and all three standard streams.
void Terminal::Exec(const std::vector<std::string>& command,
                    std::vector<std::string>& environment) const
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
    // Every signal at its default and none blocked, whatever the test runner was started with.
    for (int signal = 1; signal < NSIG; ++signal) {
        static_cast<void>(std::signal(signal, SIG_DFL));
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<std::string> arguments = command;
    std::vector<char*> argv = ArgumentVector(arguments);
    std::vector<char*> envp = ArgumentVector(environment);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

bool Terminal::WaitsForAKey() const
{
    return ReachesLineMode(false);
}

bool Terminal::BackInLineMode() const
{
    return ReachesLineMode(true);
}

// Whether the terminal's line mode (canonical input) turns to `lineMode` within a few seconds.
bool Terminal::ReachesLineMode(bool lineMode) const
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (((Settings().c_lflag & ICANON) != 0) == lineMode) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Written without blocking, so that a command that reads no more cannot hold the test once the
// terminal's input queue is full; the command's end is looked at without reaping it, which
// Ended() does.
std::size_t Terminal::TypeUntil(std::string_view keys, std::chrono::milliseconds limit,
                                bool whileRunning) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): fcntl is how the flag is set
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    std::size_t taken = 0;
    pollfd room{master_, POLLOUT, 0};
    while (taken < keys.size() && (!whileRunning || StillRunning()) &&
           std::chrono::steady_clock::now() < deadline) {
        const ssize_t count = write(master_, keys.data() + taken, keys.size() - taken);
        if (count > 0) {
            taken += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else {
            poll(&room, 1, 10);
        }
    }
    fcntl(master_, F_SETFL, flags);
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    return taken;
}

void Terminal::Type(std::string_view keys, std::chrono::milliseconds limit) const
{
    const std::size_t taken = TypeUntil(keys, limit, false);
    if (taken < keys.size()) {
        throw std::runtime_error("typing: the terminal took " + std::to_string(taken) + " of " +
                                 std::to_string(keys.size()) + " bytes within " + Said(limit) +
                                 ", its input queue full with nobody reading it");
    }
}

std::size_t Terminal::TypeWhileRunning(std::string_view keys, std::chrono::milliseconds limit) const
{
    return TypeUntil(keys, limit, true);
}

std::chrono::steady_clock::time_point Terminal::Send(std::span<const Write> writes) const
{
    auto last = std::chrono::steady_clock::now();
    for (const Write& piece : writes) {
        if (piece.after.count() > 0) {
            std::this_thread::sleep_for(piece.after);
        }
        last = std::chrono::steady_clock::now();
        Type(piece.bytes);
    }
    return last;
}

std::string Terminal::Screen() const
{
    return ended_ ? ScreenToTheEnd() : ScreenUntilQuiet(std::chrono::milliseconds(100));
}

// A command that never stops writing is looked at for a few seconds at most.
std::string Terminal::ScreenUntilQuiet(std::chrono::milliseconds quiet) const
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::string shown;
    std::array<char, 1024> chunk{};
    pollfd screen{master_, POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline &&
           poll(&screen, 1, static_cast<int>(quiet.count())) > 0 &&
           (screen.revents & POLLIN) != 0) {
        const ssize_t count = read(master_, chunk.data(), chunk.size());
        if (count <= 0) {
            break;
        }
        shown.append(chunk.data(), static_cast<std::size_t>(count));
    }
    return shown;
}

// A mark that the harness writes to the terminal after what the ended command wrote, through a
// description of its own that cannot block: everything the command wrote is ahead of it in the
// terminal's queue, so the screen is whole once the mark has come, and no quiet moment need be
// waited for. Where the mark cannot be written (output stopped), a quiet moment tells after all.
std::string Terminal::ScreenToTheEnd() const
{
    static constexpr std::string_view kMark = "\x1d\x1dthe screen's end\x1d\x1d";
    std::array<char, 64> name{};
    const int fd = ptsname_r(master_, name.data(), name.size()) == 0
                       // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): how a file is opened
                       ? open(name.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK)
                       : -1;
    const bool marked =
        fd >= 0 && write(fd, kMark.data(), kMark.size()) == static_cast<ssize_t>(kMark.size());
    if (fd >= 0) {
        close(fd);
    }
    if (!marked) {
        return ScreenUntilQuiet(std::chrono::milliseconds(100));
    }
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (shown.find(kMark) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        shown += ScreenUntilQuiet(std::chrono::milliseconds(10));
    }
    if (const std::size_t mark = shown.find(kMark); mark != std::string::npos) {
        shown.erase(mark, kMark.size());
    }
    return shown;
}

std::string Terminal::ScreenUntil(std::string_view wanted, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string shown;
    while (shown.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        shown += Screen();
    }
    return shown;
}

pid_t Terminal::ForegroundGroup() const
{
    return tcgetpgrp(master_);
}

void Terminal::HangUp()
{
    close(master_);
    master_ = -1;
}

std::optional<int> Terminal::Ended(std::chrono::milliseconds limit)
{
    std::optional<int> status = WaitForExit(child_, limit);
    ended_ = status.has_value();
    return status;
}

// Looked at without reaping the command, so that Ended() still gets its status.
bool Terminal::StillRunning() const
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

termios Terminal::Settings() const
{
    termios now{};
    tcgetattr(slave_, &now);
    return now;
}

// Read through a description of the terminal's own that cannot block: a command still reading
// the terminal holds its input, and a blocking read would wait behind it for as long as it reads.
std::string Terminal::UnreadInput(std::chrono::milliseconds limit) const
{
    std::array<char, 64> name{};
    const int fd = ptsname_r(master_, name.data(), name.size()) == 0
                       // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): how a file is opened
                       ? open(name.data(), O_RDONLY | O_NOCTTY | O_NONBLOCK)
                       : -1;
    if (fd < 0) {
        throw std::runtime_error("cannot open the terminal to read its unread input");
    }
    const termios kept = Settings();
    termios raw = kept;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &raw);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string unread;
    std::array<char, 256> chunk{};
    bool held = false;
    for (;;) {
        const ssize_t count = read(fd, chunk.data(), chunk.size());
        if (count > 0) {
            unread.append(chunk.data(), static_cast<std::size_t>(count));
            continue;
        }
        held = count < 0 && (errno == EAGAIN || errno == EINTR);
        if (!held || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    tcsetattr(slave_, TCSANOW, &kept);
    close(fd);
    if (held) {
        throw std::runtime_error("the terminal's unread input could not be read within " +
                                 Said(limit) + ": the command, still running, is reading it");
    }
    return unread;
}

bool SameSettings(const termios& left, const termios& right)
{
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
           left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
           std::ranges::equal(left.c_cc, right.c_cc);
}

std::vector<pid_t> SessionProcesses(pid_t session)
{
    std::vector<pid_t> members;
    for (const Process& process : LiveProcesses()) {
        if (process.session == session) {
            members.push_back(process.pid);
        }
    }
    return members;
}

void SetUtf8(int fd, bool utf8)
{
    termios settings{};
    tcgetattr(fd, &settings);
    if (utf8) {
        settings.c_iflag |= IUTF8;
    } else {
        settings.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
    }
    tcsetattr(fd, TCSANOW, &settings);
}

} // namespace support
