// SPDX-License-Identifier: MIT
// Measures how long the program takes to end after a key reaches its terminal: the median over
// several runs in a pseudo-terminal, for keys of every shape, in a UTF-8 terminal and in an 8-bit
// one. Fails if a complete key takes longer than the goal.
// Usage: key-latency PROGRAM [RUNS]
#include "support/terminal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The longest that a complete key may take to end the wait.
constexpr double kGoalMilliseconds = 5;

struct Key {
    const char* name;
    std::string_view bytes;
    bool utf8 = true;     // typed in a UTF-8 terminal (IUTF8), or else in an 8-bit one
    bool complete = true; // whole as it stands; a lone Escape waits out the key gap
};

constexpr std::array kKeys{
    Key{"letter", "a"},
    Key{"Enter", "\r"},
    Key{"Up", "\x1b[A"},
    Key{"F5", "\x1b[15~"},
    Key{"ESC O P", "\x1bOP"},
    Key{"Alt+x", "\x1bx"},
    Key{"rxvt Shift+Del", "\x1b[3$"},
    Key{"mouse report", "\x1b[M !!"},
    Key{"UTF-8 zhe", "\xd0\xb6"},
    Key{"euro sign", "\xe2\x82\xac"},
    Key{"emoji", "\xf0\x9f\x98\x80"},
    Key{"CP866 a", "\xa0", false},
    Key{"CP866 er", "\xe0", false},
    Key{"CP866 ya", "\xef", false},
    Key{"KOI8-R zhe", "\xd6", false},
    Key{"lone Escape", "\x1b", true, false},
};

// Milliseconds from the key's last byte to the program's end, in one run; negative if it did
// not end.
double KeyToExitMilliseconds(const std::string& program, const Key& key)
{
    support::Terminal terminal({program}, [&](int fd) { support::SetUtf8(fd, key.utf8); });
    if (!terminal.WaitsForAKey()) {
        return -1;
    }
    static_cast<void>(terminal.Screen());
    const auto typed = std::chrono::steady_clock::now();
    terminal.Type(key.bytes);
    if (!terminal.Ended()) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed)
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = std::span(argv, static_cast<std::size_t>(argc));
    if (arguments.size() < 2) {
        std::cerr << "usage: key-latency PROGRAM [RUNS]\n";
        return EXIT_FAILURE;
    }
    const std::string program = arguments[1];
    const int runs = arguments.size() > 2 ? std::stoi(arguments[2]) : 11;
    std::cout << "key to exit, median of " << runs << " runs in a pseudo-terminal (ms):\n"
              << std::fixed << std::setprecision(2);
    bool met = true;
    for (const Key& key : kKeys) {
        std::vector<double> times(static_cast<std::size_t>(runs));
        std::ranges::generate(times, [&] { return KeyToExitMilliseconds(program, key); });
        std::ranges::sort(times);
        std::cout << "  " << std::left << std::setw(16) << key.name
                  << (key.utf8 ? "UTF-8   " : "8-bit   ");
        if (times.front() < 0) {
            std::cout << "did not end the wait\n";
            return EXIT_FAILURE;
        }
        const double median = times[times.size() / 2];
        const bool slow = key.complete && median > kGoalMilliseconds;
        met = met && !slow;
        std::cout << std::right << std::setw(7) << median << (slow ? "  over the goal" : "")
                  << (key.complete ? "" : "  (waits out the key gap)") << '\n';
    }
    return met ? EXIT_SUCCESS : EXIT_FAILURE;
}
