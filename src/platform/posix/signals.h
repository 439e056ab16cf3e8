// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <csignal>

namespace platform::posix {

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

private:
    std::array<struct sigaction, NSIG> previous_{};
    std::array<bool, NSIG> caught_{};
};

} // namespace platform::posix
