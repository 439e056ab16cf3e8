// SPDX-License-Identifier: MIT
#include "platform/platform.h"
#include "platform/posix/key.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal_mode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <poll.h>
#include <span>
#include <unistd.h>

namespace platform {
namespace {

// How long the rest of a key may lag behind its beginning. Only a lone Escape, or a key whose
// last bytes never come, waits this out; editors call it the ttimeout and keep it short too.
constexpr std::chrono::milliseconds kKeyGap{100};

// Whether standard input has something to read (or its end, or an error) within `limit`; with
// no limit, it waits for that as long as it takes.
bool Readable(std::optional<std::chrono::milliseconds> limit = std::nullopt)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit.value_or(std::chrono::milliseconds{});
    // poll's timeout: the milliseconds left, or -1 for none.
    const auto timeout = [&] {
        if (!limit) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    };
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, timeout());
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

// Reads one byte of standard input: its value, or -1 at the end of input or on an error. A
// non-blocking input (a flag the program shares with whoever else uses it, and leaves alone)
// is waited on until it has a byte or its end.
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
        const bool wouldBlock = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!wouldBlock || !Readable()) {
            return -1;
        }
    }
}

// Reads one whole key and gives its first byte. It ends as soon as the key is complete, so no
// byte of it is left for the shell, and waits for a key gap only where the bytes cannot tell.
int ReadKey(posix::Encoding encoding)
{
    std::array<unsigned char, posix::kLongestKey> key{};
    const int first = ReadByte();
    if (first < 0) {
        return first;
    }
    key.front() = static_cast<unsigned char>(first);
    std::size_t count = 1;
    while (!posix::KeyLength(std::span(key).first(count), encoding) && Readable(kKeyGap)) {
        const int next = ReadByte();
        if (next < 0) {
            break;
        }
        key.at(count++) = static_cast<unsigned char>(next);
    }
    return first;
}

} // namespace

// A terminal gets a real key wait; any other input (a pipe, a file, nothing) gives one byte or
// -1 at its end, so that the program never hangs where no key can come.
int _getch() // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    if (!posix::InputIsATerminal()) {
        return ReadByte();
    }
    const posix::TerminalSignals signals;
    const posix::KeyAtATime mode;
    return ReadKey(mode.encoding());
}

} // namespace platform
