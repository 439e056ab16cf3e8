// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <csignal>

// The terminal's key-at-a-time mode for the length of one key wait, and the signal handlers that
// keep it safe. Only the foreground process group of a terminal may change its settings, so the
// mode is taken and given back only there (or on a terminal that is not the program's
// controlling terminal at all, where no job control applies).
namespace platform::posix {

class KeyMode;

// While it lives, signals leave the terminal as a shell expects it. Every signal that ends the
// program gives the terminal back first and then ends it as it would have; Ctrl+Z gives it back
// while the program is stopped; a continue takes the key mode again. A signal that was ignored
// stays ignored, and the destructor puts back what each signal did before.
class TerminalSignals {
public:
    TerminalSignals();
    TerminalSignals(const TerminalSignals&) = delete;
    TerminalSignals& operator=(const TerminalSignals&) = delete;
    TerminalSignals(TerminalSignals&&) = delete;
    TerminalSignals& operator=(TerminalSignals&&) = delete;
    ~TerminalSignals();

    // The key mode, which only handlers in place can give, so that no signal finds the terminal
    // changed with nobody to give it back. A temporary's handlers would be gone too soon.
    [[nodiscard]] KeyMode KeyAtATime() const&;
    [[nodiscard]] KeyMode KeyAtATime() const&& = delete;

private:
    std::array<struct sigaction, NSIG> previous_{};
    std::array<bool, NSIG> caught_{};
};

// While it lives, standard input (a terminal) reads key by key, without echo; its destructor
// gives the terminal back as it was, dropping input that was not read.
class KeyMode {
public:
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;
    KeyMode(KeyMode&&) = delete;
    KeyMode& operator=(KeyMode&&) = delete;
    ~KeyMode();

private:
    friend class TerminalSignals;
    explicit KeyMode(const TerminalSignals& handlers);
};

// Whether standard input is a terminal, asked again where a signal cuts the question short.
bool InputIsATerminal();

} // namespace platform::posix
