// SPDX-License-Identifier: MIT
#include "platform/posix/key_wait.h"

#include "platform/platform.h"
#include "platform/posix/decoder.h"
#include "platform/posix/encoding.h"
#include "platform/posix/retried.h"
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

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using posix::kKeyGap;
using posix::kPasteByteLimit;
using posix::kPasteTimeLimit;
using posix::kPieceGap;
using posix::kQuietGap;

// A bracketed paste's marker as the bytes that the input is matched against.
constexpr auto AsBytes(std::string_view marker)
{
    std::array<unsigned char, posix::kPasteEndMarker.size()> bytes{};
    std::ranges::transform(marker, bytes.begin(),
                           [](char c) { return static_cast<unsigned char>(c); });
    return bytes;
}
constexpr auto kPasteEndMarker = AsBytes(posix::kPasteEndMarker);
constexpr auto kPasteStartMarker = AsBytes(posix::kPasteStartMarker);
static_assert(posix::kPasteStartMarker.size() == posix::kPasteEndMarker.size());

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
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return posix::Retried([&] { return poll(&input, 1, timeout()); }) > 0;
}

// Reads what standard input holds, up to the room of `into`: how many bytes came (none where a
// non-blocking input has none yet), or nothing at the end of input or on an error.
std::optional<std::size_t> ReadSome(std::span<unsigned char> into)
{
    const ssize_t count =
        posix::Retried([&] { return read(STDIN_FILENO, into.data(), into.size()); });
    if (count > 0) {
        return static_cast<std::size_t>(count);
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
    }
    return std::nullopt;
}

// Reads what standard input holds, up to the room of `into`, and at least a byte: a
// non-blocking input (a flag the program shares with whoever else uses it, and leaves alone) is
// waited on until it has one or its end. How many bytes came, or nothing at the end of input or
// on an error.
std::optional<std::size_t> ReadAtLeastOne(std::span<unsigned char> into)
{
    for (;;) {
        const std::optional<std::size_t> count = ReadSome(into);
        if (!count || *count > 0) {
            return count;
        }
        if (!Readable()) {
            return std::nullopt;
        }
    }
}

// Reads one byte of standard input: its value, or -1 at the end of input or on an error.
int ReadByte()
{
    std::array<unsigned char, 1> byte{};
    return ReadAtLeastOne(byte) ? byte.front() : -1;
}

// What the wait has read of the input and not yet judged: as much as has come, up to the longest
// answer.
class PendingInput {
public:
    [[nodiscard]] std::span<const unsigned char> bytes() const
    {
        return std::span(bytes_).first(count_);
    }

    // Reads until the bytes begin with something whole. What came alone in one piece is judged
    // as it stands when the decoder can tell; otherwise the key gap tells, and once it has passed,
    // the input has ended or a second has gone by, what came is judged as all there is. Nothing
    // at the end of input before a byte.
    std::optional<posix::Input> ReadWhole(posix::Encoding encoding)
    {
        if (count_ == 0 && !ReadMore()) {
            return std::nullopt;
        }
        const Clock::time_point deadline = Clock::now() + kPasteTimeLimit;
        for (;;) {
            if (auto input = posix::FirstInput(bytes(), encoding)) {
                return input;
            }
            if (Readable(milliseconds{0})) {
                if (ReadMore()) {
                    continue;
                }
            } else if (auto input =
                           posix::FirstInput(bytes(), encoding, posix::Following::kNoneYet)) {
                return input;
            } else if (const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
                       left > milliseconds{} && Readable(std::min(kKeyGap, left)) && ReadMore()) {
                continue;
            }
            return posix::FirstInput(bytes(), encoding, posix::Following::kNoneComing);
        }
    }

    // Reads what has come by now, if anything, where there is room for it.
    void ReadWhatHasCome()
    {
        if (count_ < bytes_.size() && Readable(milliseconds{0})) {
            count_ += ReadSome(std::span(bytes_).subspan(count_)).value_or(0);
        }
    }

    // Takes the first `length` bytes off, once they have been judged.
    void Drop(std::size_t length)
    {
        std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(length),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(count_), bytes_.begin());
        count_ -= length;
    }

private:
    // Reads what has come, up to the room left, waiting for it where a non-blocking input has
    // none yet: false at the end of input, on an error, or with no room left.
    bool ReadMore()
    {
        const std::span<unsigned char> room = std::span(bytes_).subspan(count_);
        const std::optional<std::size_t> count = room.empty() ? std::nullopt : ReadAtLeastOne(room);
        count_ += count.value_or(0);
        return count.has_value();
    }

    std::array<unsigned char, posix::kLongestAnswer> bytes_{};
    std::size_t count_ = 0;
};

// Whether `bytes`, what came with a key, hold another key: then the key was a paste's first.
// Reports and answers that came with it make no paste; an unfinished sequence at the end neither.
bool HoldsAKey(std::span<const unsigned char> bytes, posix::Encoding encoding)
{
    while (!bytes.empty()) {
        const std::optional<posix::Input> input =
            posix::FirstInput(bytes, encoding, posix::Following::kNoneYet);
        if (!input) {
            return false;
        }
        if (input->kind == posix::InputKind::kKey || input->kind == posix::InputKind::kPasteStart) {
            return true;
        }
        bytes = bytes.subspan(input->length);
    }
    return false;
}

// Where a paste stands as its bytes go by: within a bracketed piece's markers or outside them,
// whether a piece has closed, and how much of the marker that would change that the bytes end
// with. st and mlterm send a large selection as several bracketed pieces, so a closing marker need
// not end the paste.
class PasteMarkers {
public:
    explicit PasteMarkers(bool within) : within_(within) {}

    // Follows the next bytes of the paste.
    void Follow(std::span<const unsigned char> bytes)
    {
        for (const unsigned char byte : bytes) {
            const auto& marker = within_ ? kPasteEndMarker : kPasteStartMarker;
            matched_ = byte == marker.at(matched_) ? matched_ + 1 : byte == marker.front() ? 1 : 0;
            if (matched_ == marker.size()) {
                closed_ = closed_ || within_;
                within_ = !within_;
                matched_ = 0;
            }
        }
    }

    [[nodiscard]] bool within() const
    {
        return within_;
    }

    // How long the paste may pause outside markers: the gap between bracketed pieces once one
    // has closed, else the quiet gap of a paste without markers.
    [[nodiscard]] milliseconds gap() const
    {
        return closed_ ? kPieceGap : kQuietGap;
    }

private:
    bool within_;
    bool closed_ = false;
    std::size_t matched_ = 0;
};

// Drops input for as long as a paste lasts: within a bracketed piece (`bracketed`: the wait has
// read its opening marker) up to its closing marker, which may have come already; outside one,
// until none has come for the piece gap after a closing marker, or the quiet gap in a paste
// without markers. All of it within the paste's limits. What comes after that is the shell's.
void DropPaste(std::span<const unsigned char> alreadyRead, bool bracketed)
{
    PasteMarkers markers(bracketed);
    markers.Follow(alreadyRead);
    const Clock::time_point deadline = Clock::now() + kPasteTimeLimit;
    std::array<unsigned char, 4096> chunk{};
    for (std::size_t dropped = alreadyRead.size(); dropped < kPasteByteLimit;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds{} ||
            !Readable(markers.within() ? left : std::min(markers.gap(), left))) {
            return;
        }
        const std::optional<std::size_t> count = ReadSome(chunk);
        if (!count) {
            return;
        }
        markers.Follow(std::span(chunk).first(*count));
        dropped += *count;
    }
}

// Waits for one key and gives its first byte. A key ends the wait as soon as it is whole, so
// no byte of it is left for the shell; reports and answers are passed over, and the rest of an
// answer too long to read whole is dropped as a paste is. A key that came with more keys behind
// it, or a bracketed paste, is a paste, which is dropped as it comes in.
int ReadKey(posix::Encoding encoding)
{
    PendingInput pending;
    for (;;) {
        const std::optional<posix::Input> input = pending.ReadWhole(encoding);
        if (!input) {
            return -1;
        }
        const int first = pending.bytes().front();
        pending.Drop(input->length);
        switch (input->kind) {
        case posix::InputKind::kReport:
        case posix::InputKind::kAnswer:
        case posix::InputKind::kPasteEnd:
            continue;
        case posix::InputKind::kLongAnswer:
            DropPaste(pending.bytes(), false);
            pending.Drop(pending.bytes().size());
            continue;
        case posix::InputKind::kPasteStart:
            DropPaste(pending.bytes(), true);
            return first;
        case posix::InputKind::kKey:
            break;
        }
        pending.ReadWhatHasCome();
        if (HoldsAKey(pending.bytes(), encoding)) {
            DropPaste(pending.bytes(), false);
        }
        return first;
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
    const posix::Encoding encoding = posix::TerminalEncoding();
    const posix::TerminalSignals signals;
    const posix::KeyMode mode = signals.KeyAtATime();
    return ReadKey(encoding);
}

} // namespace platform
