// SPDX-License-Identifier: MIT
#include "platform/posix/signals.h"

#include "platform/posix/terminal_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <termios.h>

namespace platform::posix {
namespace {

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
// stop it. Should the program still be here afterwards, continued or because the
// signal did nothing after all (a stop where no shell could continue it), the wait goes on.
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

} // namespace platform::posix
