// SPDX-License-Identifier: MIT
#include "platform/posix/terminal_mode.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace platform::posix {
namespace {

// The one piece of state of the key wait, kept where a signal handler can reach it: every way
// out must give the terminal back, and a continued wait must take it again.
struct WaitState {
    termios settings{};   // as the wait found them
    termios keyAtATime{}; // as the wait has them
    volatile std::sig_atomic_t waiting = 0;
    volatile std::sig_atomic_t changed = 0; // the terminal holds the key mode
};
WaitState state; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// A terminal call made again for as long as a signal interrupts it: a restore that gave up
// halfway would leave the shell without echo.
template <class Call>
auto Retried(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

bool ReadSettings(termios& settings)
{
    return Retried([&] { return tcgetattr(STDIN_FILENO, &settings); }) == 0;
}

bool WriteSettings(int when, const termios& settings)
{
    return Retried([&] { return tcsetattr(STDIN_FILENO, when, &settings); }) == 0;
}

// Where the program stands on its standard input's terminal.
enum class Standing {
    kForeground,     // its controlling terminal, with the program's process group in front
    kBackground,     // its controlling terminal, owned by another job: hands off
    kNotControlling, // a terminal of another session, or none at all: no job control there
};

Standing StandingOnTerminal()
{
    const pid_t foreground = Retried([] { return tcgetpgrp(STDIN_FILENO); });
    if (foreground < 0) {
        return errno == ENOTTY ? Standing::kNotControlling : Standing::kBackground;
    }
    return foreground == getpgrp() ? Standing::kForeground : Standing::kBackground;
}

// One key at a time: no line editing, no echo, and every key a key: Enter as the carriage
// return it sends, Ctrl+S and Ctrl+Q not taken for flow control. Ctrl+C, Ctrl+\ and Ctrl+Z keep
// their meaning only where they signal this program; elsewhere they would signal another job.
termios KeyAtATimeFrom(const termios& settings, Standing standing)
{
    termios mode = settings;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    if (standing != Standing::kForeground) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    }
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// UTF-8 terminals say so with IUTF8, which the kernel's own line editing goes by too. Where the
// system has no such flag, UTF-8 is the likelier guess.
Encoding EncodingOf(const termios& settings)
{
#ifdef IUTF8
    return (settings.c_iflag & IUTF8) != 0 ? Encoding::kUtf8 : Encoding::kEightBit;
#else
    static_cast<void>(settings);
    return Encoding::kUtf8;
#endif
}

// How the terminal on standard input sends characters, read before the wait changes anything;
// reading the settings is allowed from the background too.
Encoding TerminalEncoding()
{
    termios settings{};
    return ReadSettings(settings) ? EncodingOf(settings) : Encoding::kUtf8;
}

} // namespace

bool InputIsATerminal()
{
    for (;;) {
        if (isatty(STDIN_FILENO) != 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

void TakeTerminal()
{
    if (state.waiting == 0) {
        return;
    }
    const Standing standing = StandingOnTerminal();
    if (standing == Standing::kBackground) {
        return; // the wait takes the terminal once a continue brings the program to the front
    }
    if (state.changed == 0) {
        if (!ReadSettings(state.settings)) {
            return;
        }
        state.keyAtATime = KeyAtATimeFrom(state.settings, standing);
        state.changed = 1; // before the change, so that a signal in between restores
    }
    WriteSettings(TCSANOW, state.keyAtATime);
}

// From the background there is nothing to give back: the shell has the terminal, and touching it
// would stop the program (SIGTTOU) instead of letting it end. The terminal counts as given back
// only once the settings are in.
void GiveBackTerminal(int when)
{
    if (state.changed != 0 && StandingOnTerminal() != Standing::kBackground &&
        WriteSettings(when, state.settings)) {
        state.changed = 0;
    }
}

KeyAtATime::KeyAtATime() : encoding_(TerminalEncoding())
{
    state.waiting = 1;
    TakeTerminal();
}

// The flush keeps the stray bytes of a key, or keys typed meanwhile, out of the shell.
KeyAtATime::~KeyAtATime()
{
    state.waiting = 0;
    GiveBackTerminal(TCSAFLUSH);
}

} // namespace platform::posix
