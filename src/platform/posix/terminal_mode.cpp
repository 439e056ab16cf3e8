// SPDX-License-Identifier: MIT
#include "platform/posix/terminal_mode.h"

#include "platform/posix/retried.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <termios.h>
#include <unistd.h>

namespace platform::posix {
namespace {

// The one piece of state of the key wait, kept where its signal handlers can reach it: every
// way out must give the terminal back, and a continued wait must take it again. Nothing outside
// this file sees it.
struct WaitState {
    termios settings{};   // as the wait found them
    termios keyAtATime{}; // as the wait has them
    volatile std::sig_atomic_t waiting = 0;
    volatile std::sig_atomic_t changed = 0; // the terminal holds the key mode
};
WaitState state; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

bool ReadSettings(termios& settings)
{
    return Retried([&] { return tcgetattr(STDIN_FILENO, &settings); }) == 0;
}

bool WriteSettings(int when, const termios& settings)
{
    return Retried([&] { return tcsetattr(STDIN_FILENO, when, &settings); }) == 0;
}

// Where the program stands on its standard input's terminal.
enum class Access {
    kForeground,     // its controlling terminal, with the program's process group in front
    kBackground,     // its controlling terminal, owned by another job: hands off
    kNotControlling, // a terminal of another session, or none at all: no job control there
};

Access AccessToTerminal()
{
    const pid_t foreground = Retried([] { return tcgetpgrp(STDIN_FILENO); });
    if (foreground < 0) {
        return errno == ENOTTY ? Access::kNotControlling : Access::kBackground;
    }
    return foreground == getpgrp() ? Access::kForeground : Access::kBackground;
}

// One key at a time: no line editing, no echo, and every key a key: Enter as the carriage
// return it sends, Ctrl+S and Ctrl+Q not taken for flow control. Ctrl+C, Ctrl+\ and Ctrl+Z keep
// their meaning only where they signal this program; elsewhere they would signal another job.
termios KeyAtATimeFrom(const termios& settings, Access access)
{
    termios mode = settings;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    if (access != Access::kForeground) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    }
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// Puts the key mode in while a wait is going on: at its start, and after a continue.
// Async-signal-safe, as the handlers call it.
void TakeTerminal()
{
    if (state.waiting == 0) {
        return;
    }
    const Access access = AccessToTerminal();
    if (access == Access::kBackground) {
        return; // the wait takes the terminal once a continue brings the program to the front
    }
    if (state.changed == 0) {
        if (!ReadSettings(state.settings)) {
            return;
        }
        state.keyAtATime = KeyAtATimeFrom(state.settings, access);
        state.changed = 1; // before the change, so that a signal in between restores
    }
    WriteSettings(TCSANOW, state.keyAtATime);
}

// Restores the settings the wait found (`when`: TCSANOW, or TCSAFLUSH to drop unread input too).
// From the background there is nothing to give back: the shell has the terminal, and touching it
// would stop the program (SIGTTOU) instead of letting it end. The terminal counts as given back
// only once the settings are in. Async-signal-safe.
void GiveBackTerminal(int when)
{
    if (state.changed != 0 && AccessToTerminal() != Access::kBackground &&
        WriteSettings(when, state.settings)) {
        state.changed = 0;
    }
}

// The signals that the wait leaves alone: those that cannot be caught and those whose default is
// to do nothing. Every other signal (the real-time ones too) ends the program, but the stops
// (Ctrl+Z's SIGTSTP, and SIGTTIN and SIGTTOU, which the kernel sends for touching a terminal from
// the background and anyone may send with kill) and SIGCONT, which continues it.
constexpr std::array kLeftAlone{SIGKILL, SIGSTOP, SIGCHLD, SIGURG, SIGWINCH};
constexpr std::array kStops{SIGTSTP, SIGTTIN, SIGTTOU};

using Handler = void (*)(int);

// Sets what a signal does; async-signal-safe, so the handlers use it too. While a handler runs,
// every other signal waits: a continue between a handler's restore and its raise would take the
// key mode again just before the program ends.
void Handle(int signal, Handler handler)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

bool IsStop(int signal)
{
    return std::ranges::find(kStops, signal) != kStops.end();
}

// Gives the terminal back, then lets the signal do what it would have done: end the program, or
// stop it. Should the program still be here afterwards, continued or because the signal did
// nothing after all (a stop where no shell could continue it), the wait goes on.
extern "C" void GiveBackAndRaise(int signal)
{
    const int interrupted = errno;
    GiveBackTerminal(IsStop(signal) ? TCSANOW : TCSAFLUSH);
    Handle(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    static_cast<void>(std::raise(signal));

    Handle(signal, GiveBackAndRaise);
    TakeTerminal();
    errno = interrupted;
}

// The program was continued (`fg` after Ctrl+Z or `kill -STOP`, whose shell may have set the
// terminal to its own liking meanwhile): the wait takes the terminal again.
extern "C" void TakeTerminalAgain(int /*signal*/)
{
    const int interrupted = errno;
    TakeTerminal();
    errno = interrupted;
}

// The wait's handler for a signal, or none.
Handler HandlerFor(int signal)
{
    if (signal == SIGCONT) {
        return TakeTerminalAgain;
    }
    if (std::ranges::find(kLeftAlone, signal) != kLeftAlone.end()) {
        return nullptr;
    }
    return GiveBackAndRaise;
}

} // namespace

// A terminal is what has a terminal's settings, as isatty() asks too.
bool InputIsATerminal()
{
    termios settings{};
    return ReadSettings(settings);
}

TerminalSignals::TerminalSignals()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        const auto index = static_cast<std::size_t>(signal);
        const Handler handler = HandlerFor(signal);
        // A signal the program ignores stays ignored (SIGCONT continues it all the same).
        if (handler == nullptr || sigaction(signal, nullptr, &previous_.at(index)) != 0 ||
            (previous_.at(index).sa_handler == SIG_IGN && signal != SIGCONT)) {
            continue;
        }
        Handle(signal, handler);
        caught_.at(index) = true;
    }
}

TerminalSignals::~TerminalSignals()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        const auto index = static_cast<std::size_t>(signal);
        if (caught_.at(index)) {
            sigaction(signal, &previous_.at(index), nullptr);
        }
    }
}

KeyMode TerminalSignals::KeyAtATime() const&
{
    return KeyMode{*this};
}

// Made only from the handlers that keep it safe, which must live until it is given back.
KeyMode::KeyMode(const TerminalSignals& /*handlers*/)
{
    state.waiting = 1;
    TakeTerminal();
}

// The flush keeps the stray bytes of a key, or keys typed meanwhile, out of the shell.
KeyMode::~KeyMode()
{
    state.waiting = 0;
    GiveBackTerminal(TCSAFLUSH);
}

} // namespace platform::posix
