// SPDX-License-Identifier: MIT
// Measures how long the program takes to end after a key reaches its terminal: the median over
// several runs in a pseudo-terminal, for keys of every shape.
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

struct Key {
    const char* name;
    std::string_view bytes;
};

constexpr std::array kKeys{
    Key{"letter", "a"},
    Key{"Enter", "\r"},
    Key{"Up", "\x1b[A"},
    Key{"F5", "\x1b[15~"},
    Key{"ESC O P", "\x1bOP"},
    Key{"Alt+x", "\x1bx"},
    Key{"Cyrillic zhe", "\xd0\xb6"},
    Key{"euro sign", "\xe2\x82\xac"},
    Key{"emoji", "\xf0\x9f\x98\x80"},
    Key{"lone Escape", "\x1b"},
};

// Milliseconds from the key's last byte to the program's end, in one run; negative if it did
// not end.
double KeyToExitMilliseconds(const std::string& program, std::string_view key)
{
    support::Terminal terminal({program});
    if (!terminal.WaitsForAKey()) {
        return -1;
    }
    static_cast<void>(terminal.Screen());
    const auto typed = std::chrono::steady_clock::now();
    terminal.Type(key);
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
    for (const Key& key : kKeys) {
        std::vector<double> times(static_cast<std::size_t>(runs));
        std::ranges::generate(times, [&] { return KeyToExitMilliseconds(program, key.bytes); });
        std::ranges::sort(times);
        std::cout << "  " << std::left << std::setw(14) << key.name;
        if (times.front() < 0) {
            std::cout << "did not end the wait\n";
            return EXIT_FAILURE;
        }
        std::cout << std::right << std::setw(7) << times[times.size() / 2] << '\n';
    }
    return EXIT_SUCCESS;
}
