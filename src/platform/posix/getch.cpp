#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// The terminal settings as they were before the key wait changed them, and as the wait has them.
// It is the one piece of state here, kept where a signal handler can reach it, because every way
// out of the wait must restore the terminal, and a resumed wait must change it again.
struct SavedTerminal {
    termios settings{};
    termios keyAtATime{};
    volatile std::sig_atomic_t changed = 0;
};
SavedTerminal saved; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// How long the rest of a multi-byte key may lag behind its first byte, and the longest the wait
// goes on discarding bytes, for a key held down.
constexpr int kKeyGapMilliseconds = 100;
constexpr int kMostDiscardedBytes = 64;

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kFirstNonAscii = 0x80;

// Puts the saved settings back; async-signal-safe, so a signal handler may call it too.
// TCSAFLUSH also drops input that arrived but was not read, so no stray bytes reach the shell.
void RestoreTerminal()
{
    if (saved.changed != 0) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved.settings);
        saved.changed = 0;
    }
}

// Sets what a signal does; async-signal-safe, so the handlers below use it too.
void Handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Restores the terminal, then ends the process by the same signal so that its parent sees how.
extern "C" void RestoreAndReraise(int signal)
{
    RestoreTerminal();
    Handle(signal, SIG_DFL);
    static_cast<void>(std::raise(signal));
}

// Ctrl+Z: gives the shell the terminal as it was and stops as the signal asks; once continued,
// takes up the wait again in its own mode. (A stop is discarded where no shell could continue
// the program, and then the wait simply goes on.)
extern "C" void SuspendAndResume(int signal)
{
    const int interrupted = errno;
    const bool waiting = saved.changed != 0;
    if (waiting) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved.settings);
    }
    Handle(signal, SIG_DFL);
    sigset_t suspend;
    sigemptyset(&suspend);
    sigaddset(&suspend, signal);
    sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
    static_cast<void>(std::raise(signal));

    Handle(signal, SuspendAndResume);
    if (waiting) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved.keyAtATime);
    }
    errno = interrupted;
}

// A signal the wait catches, its handler, and what the signal did before.
struct CaughtSignal {
    int number;
    void (*handler)(int);
    struct sigaction previous;
};

// The signals that end the program during the wait, which must leave the terminal as it found
// it, and the one that suspends it.
constexpr std::array<CaughtSignal, 5> kCaughtSignals{{
    {SIGINT, RestoreAndReraise, {}},
    {SIGTERM, RestoreAndReraise, {}},
    {SIGHUP, RestoreAndReraise, {}},
    {SIGQUIT, RestoreAndReraise, {}},
    {SIGTSTP, SuspendAndResume, {}},
}};

// Reads one byte of standard input: its value, or -1 at end of input or on an error.
int ReadByte()
{
    unsigned char byte = 0;
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            return byte;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

// Whether a byte arrives within the gap that separates the bytes of one key.
bool MoreOfTheKeyArrives()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, kKeyGapMilliseconds) > 0 && (input.revents & POLLIN) != 0;
}

// Reads and drops the other bytes of a key that sends several (an escape sequence, a UTF-8
// letter), so that none are left to appear after the program ends.
void DiscardRestOfKey(int firstByte)
{
    if (firstByte != kEscape && firstByte < kFirstNonAscii) {
        return;
    }
    for (int discarded = 0; discarded < kMostDiscardedBytes && MoreOfTheKeyArrives(); ++discarded) {
        if (ReadByte() < 0) {
            return;
        }
    }
}

// Installs the wait's handlers, keeping any signal that was ignored ignored; gives what each
// signal did before.
std::array<CaughtSignal, kCaughtSignals.size()> CatchSignals()
{
    std::array<CaughtSignal, kCaughtSignals.size()> caught = kCaughtSignals;
    for (CaughtSignal& signal : caught) {
        sigaction(signal.number, nullptr, &signal.previous);
        if (signal.previous.sa_handler != SIG_IGN) {
            Handle(signal.number, signal.handler);
        }
    }
    return caught;
}

void RestoreSignals(const std::array<CaughtSignal, kCaughtSignals.size()>& caught)
{
    for (const CaughtSignal& signal : caught) {
        sigaction(signal.number, &signal.previous, nullptr);
    }
}

// One key from a terminal: no line editing, no echo, Enter as the carriage return it sends, and
// Ctrl+C and Ctrl+Z still what they are.
int ReadKeyFromTerminal(const termios& settings)
{
    saved.settings = settings;
    saved.keyAtATime = settings;
    saved.keyAtATime.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    saved.keyAtATime.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    saved.keyAtATime.c_cc[VMIN] = 1;
    saved.keyAtATime.c_cc[VTIME] = 0;

    const auto previousHandlers = CatchSignals();
    saved.changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved.keyAtATime);

    const int key = ReadByte();
    if (key >= 0) {
        DiscardRestOfKey(key);
    }

    RestoreTerminal();
    RestoreSignals(previousHandlers);
    return key;
}

} // namespace

// A terminal gets a real key wait; any other input (a pipe, a file, nothing) gives one byte or
// -1 at once, so that the program never hangs where no key can come.
int _getch() // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    termios settings{};
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &settings) != 0) {
        return ReadByte();
    }
    return ReadKeyFromTerminal(settings);
}

// A vanished reader then shows as a failed write (EPIPE) that the program can report.
void IgnoreBrokenPipeSignal()
{
    Handle(SIGPIPE, SIG_IGN);
}

} // namespace platform
