// SPDX-License-Identifier: MIT
#pragma once

#include "support/terminal.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <vector>

#include <gtest/gtest.h>

// What the tests of the key wait share: the program in a terminal of its own, and what to ask of
// the terminal and of the program's end.
namespace support {

inline bool ExitedWith(const std::optional<int>& status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// The program in a terminal, and the terminal's settings from before it started.
class ProgramInTerminal : public ::testing::Test {
protected:
    explicit ProgramInTerminal(const Terminal::Prepare& prepare = {},
                               const std::vector<std::string>& command = {SEQUENCE_DEMO_PROGRAM})
        : terminal_(command, prepare)
    {
    }

    Terminal& terminal()
    {
        return terminal_;
    }
    [[nodiscard]] const termios& before() const
    {
        return terminal_.SettingsAtStart();
    }

private:
    Terminal terminal_;
};

// A signal as a test gives it to the program: typed at the terminal, or sent with kill.
struct SignalCase {
    const char* name;
    std::string_view typed; // what the user types, or empty where the signal is sent
    int signal;
    friend std::ostream& operator<<(std::ostream& out, const SignalCase& c)
    {
        return out << c.name;
    }
};

inline bool InKeyMode(const Terminal& terminal)
{
    return (terminal.Settings().c_lflag & ICANON) == 0;
}

} // namespace support
