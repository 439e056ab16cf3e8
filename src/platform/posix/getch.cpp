// SPDX-License-Identifier: MIT
#include "platform/platform.h"
#include "platform/posix/key.h"
#include "platform/posix/key_wait.h"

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

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the rest of a key may lag behind its beginning. Only a lone Escape, or a key whose
// last bytes never come, waits this out; editors call it the ttimeout and keep it short too.
constexpr milliseconds kKeyGap{100};

// Whether standard input has something to read (or its end, or an error) within `limit`; with
// no limit, it waits for that as long as it takes.
bool Readable(std::optional<milliseconds> limit = std::nullopt)
{
    const Clock::time_point deadline = Clock::now() + limit.value_or(milliseconds{});
    // poll's timeout: the milliseconds left, or -1 for none.
    const auto timeout = [&] {
        if (!limit) {
            return -1;
        }
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<milliseconds::rep>(left.count(), 0));
    };
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, timeout());
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

// Reads what standard input holds, up to the room of `into`: how many bytes came (none where a
// non-blocking input has none yet), or nothing at the end of input or on an error.
std::optional<std::size_t> ReadSome(std::span<unsigned char> into)
{
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, into.data(), into.size());
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        return std::nullopt;
    }
}

// Reads one byte of standard input: its value, or -1 at the end of input or on an error. A
// non-blocking input (a flag the program shares with whoever else uses it, and leaves alone)
// is waited on until it has a byte or its end.
int ReadByte()
{
    std::array<unsigned char, 1> byte{};
    for (;;) {
        const std::optional<std::size_t> count = ReadSome(byte);
        if (!count) {
            return -1;
        }
        if (*count == 1) {
            return byte.front();
        }
        if (!Readable()) {
            return -1;
        }
    }
}

// What the wait has read of the input and not yet judged: at most one key's worth.
class Unjudged {
public:
    [[nodiscard]] std::span<const unsigned char> bytes() const
    {
        return std::span(bytes_).first(count_);
    }

    // Reads until the bytes begin with something whole; where the key gap passes first, or the
    // input ends, what came is a key as it stands. Nothing at the end of input before a byte.
    std::optional<posix::Input> ReadWhole(posix::Encoding encoding)
    {
        if (count_ == 0 && !Add(ReadByte())) {
            return std::nullopt;
        }
        std::optional<posix::Input> input;
        while (!(input = posix::FirstInput(bytes(), encoding)) && Readable(kKeyGap) &&
               Add(ReadByte())) {
        }
        return input.value_or(posix::Input{posix::InputKind::kKey, count_});
    }

    // Takes the first `length` bytes off, once they have been judged.
    void Drop(std::size_t length)
    {
        std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(length),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(count_), bytes_.begin());
        count_ -= length;
    }

private:
    bool Add(int byte)
    {
        if (byte < 0) {
            return false;
        }
        bytes_.at(count_++) = static_cast<unsigned char>(byte);
        return true;
    }

    std::array<unsigned char, posix::kLongestKey> bytes_{};
    std::size_t count_ = 0;
};

// Waits for one key and gives its first byte. A key ends the wait as soon as it is whole, so
// no byte of it is left for the shell; reports are passed over.
int ReadKey(posix::Encoding encoding)
{
    Unjudged unjudged;
    for (;;) {
        const std::optional<posix::Input> input = unjudged.ReadWhole(encoding);
        if (!input) {
            return -1;
        }
        const int first = unjudged.bytes().front();
        unjudged.Drop(input->length);
        if (input->kind != posix::InputKind::kReport &&
            input->kind != posix::InputKind::kPasteEnd) {
            return first;
        }
    }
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
    const posix::KeyMode mode = signals.KeyAtATime();
    return ReadKey(mode.encoding());
}

} // namespace platform
