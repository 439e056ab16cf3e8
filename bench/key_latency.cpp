// SPDX-License-Identifier: MIT
// Measures how long the program takes to end after a key reaches its terminal: the median over
// several runs in a pseudo-terminal, for keys of every shape, with and without IUTF8, in a
// UTF-8 locale and in 8-bit ones. Fails if a complete key takes longer than the goal.
// Usage: key-latency PROGRAM [RUNS]
#include "support/keys.h"
#include "support/terminal.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace {

// The longest that a complete key may take to end the wait.
constexpr double kGoalMilliseconds = 5;

// Milliseconds from the key's last byte to the program's end, in one run; negative if it did
// not end.
double KeyToExitMilliseconds(const std::string& program, const support::Key& key)
{
    support::Terminal terminal(support::CommandFor(key, program), support::CharacterSetFor(key));
    if (!terminal.WaitsForAKey()) {
        return -1;
    }
    static_cast<void>(terminal.Screen());
    const auto [status, took] = support::SendKey(terminal, key);
    return status ? std::chrono::duration<double, std::milli>(took).count() : -1;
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
    for (const support::Key& key : support::kKeys) {
        std::vector<double> times(static_cast<std::size_t>(runs));
        std::ranges::generate(times, [&] { return KeyToExitMilliseconds(program, key); });
        std::ranges::sort(times);
        const bool complete = key.ends == support::Ends::kAtOnce;
        std::cout << "  " << std::left << std::setw(34) << key.name
                  << (key.iutf8 == support::Iutf8::kOn ? "IUTF8 " : "      ") << std::setw(13)
                  << key.locale.value_or("(unset)");
        if (times.front() < 0) {
            std::cout << "did not end the wait\n";
            return EXIT_FAILURE;
        }
        const double median = times[times.size() / 2];
        const bool slow = complete && median > kGoalMilliseconds;
        met = met && !slow;
        std::cout << std::right << std::setw(7) << median << (slow ? "  over the goal" : "")
                  << (key.ends == support::Ends::kAfterTheGap ? "  (waits out the key gap)"
                      : key.ends == support::Ends::kAfterTheQuietGap
                          ? "  (a paste: waits out the quiet gap)"
                          : "")
                  << '\n';
    }
    return met ? EXIT_SUCCESS : EXIT_FAILURE;
}
