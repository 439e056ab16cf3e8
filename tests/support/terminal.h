// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace support {

// A time between two writes, in 32 bits (over half an hour), which keeps the types that hold one
// 4-byte aligned: on 32-bit ARM, GCC 7.1 changed how types with a 64-bit member are passed, and
// the compiler notes each such parameter (-Wpsabi), in the standard library's vector code too.
using Delay = std::chrono::duration<std::int32_t, std::micro>;

// One write of what a user or a terminal sends: its bytes, `after` the write before it (or at
// once). A key over a slow link, a paste in pieces or reports some time apart are a few of them.
struct Write {
    std::string_view bytes;
    Delay after{};
};

// A command started on a pseudo-terminal of its own, as it would run in a terminal window whose
// locale is UTF-8 (LANG=C.UTF-8, whatever the tests were started with). The harness keeps both
// ends of the terminal, so that it can type, read the screen, and look at the
// terminal's settings and unread input after the command has gone.
class Terminal {
public:
    // Called with the terminal's command end before the command starts, to set it up.
    using Prepare = std::function<void(int terminal)>;

    explicit Terminal(const std::vector<std::string>& command, const Prepare& prepare = {});
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    Terminal(Terminal&&) = delete;
    Terminal& operator=(Terminal&&) = delete;
    ~Terminal();

    // True once the command has put the terminal into key-at-a-time mode.
    [[nodiscard]] bool WaitsForAKey() const;

    // True once the terminal is back in line mode, as a shell expects it.
    [[nodiscard]] bool BackInLineMode() const;

    // Types `keys`, all of them within `limit` (or throws, saying how much the terminal took).
    void Type(std::string_view keys,
              std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // Types `keys` for as long as the command runs, for at most `limit`: how many bytes the
    // terminal took. For input longer than the command may read.
    [[nodiscard]] std::size_t TypeWhileRunning(std::string_view keys,
                                               std::chrono::milliseconds limit) const;

    // Sends each write after its pause; gives the time just before the last one, from which the
    // command's answer is timed.
    [[nodiscard]] std::chrono::steady_clock::time_point Send(std::span<const Write> writes) const;

    // Everything the terminal has shown since the last look: until a tenth of a second passes
    // without more while the command runs, all that it wrote once it has ended.
    [[nodiscard]] std::string Screen() const;

    // What the terminal shows from now until `wanted` appears, or for at most `limit`.
    [[nodiscard]] std::string
    ScreenUntil(std::string_view wanted,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // Hangs the terminal up, as closing its window does: from then on the command's reads of it
    // end and its writes fail, and nothing more can be typed or shown.
    void HangUp();

    // The command's wait status once it has ended, or nothing if it goes on past `limit`.
    std::optional<int> Ended(std::chrono::milliseconds limit = std::chrono::seconds(5));

    [[nodiscard]] bool StillRunning() const;

    [[nodiscard]] termios Settings() const;

    // The settings as the command found them: read before it started, so that nothing it does
    // can show in them.
    [[nodiscard]] const termios& SettingsAtStart() const
    {
        return atStart_;
    }

    // Input that reached the terminal but nobody read: what a shell would get next. Throws,
    // saying so, where the command still reads the terminal after `limit`.
    [[nodiscard]] std::string
    UnreadInput(std::chrono::milliseconds limit = std::chrono::seconds(1)) const;

    // The process group that the terminal's keys signal: the job in front.
    [[nodiscard]] pid_t ForegroundGroup() const;

    [[nodiscard]] pid_t child() const
    {
        return child_;
    }

private:
    [[nodiscard]] bool ReachesLineMode(bool lineMode) const;
    // Types `keys` until the terminal has taken them, `limit` has passed, or (`whileRunning`) the
    // command has ended: how many bytes it took.
    [[nodiscard]] std::size_t TypeUntil(std::string_view keys, std::chrono::milliseconds limit,
                                        bool whileRunning) const;
    // What the terminal shows until none of it has come for `quiet`.
    [[nodiscard]] std::string ScreenUntilQuiet(std::chrono::milliseconds quiet) const;
    // What the terminal shows, all of it, once the command has ended.
    [[nodiscard]] std::string ScreenToTheEnd() const;
    static std::vector<std::string> TerminalEnvironment();
    [[noreturn]] void Exec(const std::vector<std::string>& command,
                           std::vector<std::string>& environment) const;

    termios atStart_{};
    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    bool ended_ = false;
};

bool SameSettings(const termios& left, const termios& right);

// The processes of `session` that are still alive (zombies, which have ended, left out), in
// whatever process groups they are.
std::vector<pid_t> SessionProcesses(pid_t session);

// Puts a terminal's IUTF8 flag on, as UTF-8 terminals, tmux and ssh set it to say that their
// characters come as UTF-8, or off, as an 8-bit terminal has it (one byte a character).
void SetUtf8(int fd, bool utf8);

} // namespace support
