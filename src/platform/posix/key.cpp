// SPDX-License-Identifier: MIT
#include "platform/posix/key.h"

namespace platform::posix {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kControlSequence = '['; // ESC [: CSI, as arrows and F5 send
constexpr unsigned char kSingleShift = 'O';     // ESC O: SS3, as F1 and keypad keys send
constexpr unsigned char kLinuxConsoleKey = '['; // ESC [ [ A: the Linux console's F1
constexpr unsigned char kMouseReport = 'M';     // ESC [ M, then button, column and row
constexpr std::size_t kMouseReportBytes = 3;
constexpr unsigned char kRxvtShift = '$'; // ESC [ 3 $: rxvt's Shift+Delete, and its kin

// Parameter and intermediate bytes of a control sequence, and the byte that ends it.
constexpr bool IsInsideSequence(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x3F;
}
constexpr bool IsFinalByte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}
constexpr bool IsDigit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

constexpr bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The continuation bytes that a UTF-8 lead byte announces. Any other byte is a key by itself:
// an ASCII key, or a byte that starts no UTF-8 character.
constexpr std::size_t ContinuationBytes(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return 0;
}

// A key of `length` bytes, once that many have come.
constexpr std::optional<std::size_t> Whole(std::span<const unsigned char> bytes, std::size_t length)
{
    return bytes.size() >= length ? std::optional<std::size_t>(length) : std::nullopt;
}

// A character. In UTF-8, its lead byte and the continuation bytes that follow; a byte that is no
// continuation ends it early. In an 8-bit code page, one byte.
std::optional<std::size_t> CharacterLength(std::span<const unsigned char> bytes, Encoding encoding)
{
    if (encoding == Encoding::kEightBit) {
        return 1;
    }
    const std::size_t length = 1 + ContinuationBytes(bytes.front());
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) {
            return std::nullopt;
        }
        if (!IsContinuation(bytes[i])) {
            return i;
        }
    }
    return length;
}

// `ESC [`, then parameter bytes up to one final byte. rxvt ends its shifted keys with `$` after
// the digits instead; an X10 mouse report is `ESC [ M` and three raw bytes; the Linux console
// sends F1 to F5 as `ESC [ [` and a letter. A byte that belongs to no sequence ends it before
// that byte.
std::optional<std::size_t> ControlSequenceLength(std::span<const unsigned char> bytes)
{
    constexpr std::size_t kIntroducer = 2;
    if (bytes.size() == kIntroducer) {
        return std::nullopt;
    }
    if (bytes[kIntroducer] == kLinuxConsoleKey) {
        return Whole(bytes, kIntroducer + 2);
    }
    if (bytes[kIntroducer] == kMouseReport) {
        return Whole(bytes, kIntroducer + 1 + kMouseReportBytes);
    }
    bool digitsOnly = true;
    for (std::size_t i = kIntroducer; i < bytes.size(); ++i) {
        if (IsFinalByte(bytes[i]) || (bytes[i] == kRxvtShift && digitsOnly && i > kIntroducer)) {
            return i + 1;
        }
        if (!IsInsideSequence(bytes[i])) {
            return i;
        }
        digitsOnly = digitsOnly && IsDigit(bytes[i]);
    }
    return std::nullopt;
}

std::optional<std::size_t> Decode(std::span<const unsigned char> bytes, Encoding encoding)
{
    if (bytes.front() != kEscape) {
        return CharacterLength(bytes, encoding);
    }
    if (bytes.size() == 1) {
        return std::nullopt; // a lone Escape, or the start of a sequence
    }
    switch (bytes[1]) {
    case kControlSequence:
        return ControlSequenceLength(bytes);
    case kSingleShift:
        return Whole(bytes, 3);
    default:
        const std::optional<std::size_t> altKey = Decode(bytes.subspan(1), encoding);
        return altKey ? std::optional<std::size_t>(1 + *altKey) : std::nullopt;
    }
}

} // namespace

std::optional<std::size_t> KeyLength(std::span<const unsigned char> bytes, Encoding encoding)
{
    if (bytes.empty()) {
        return std::nullopt;
    }
    const std::optional<std::size_t> length = Decode(bytes, encoding);
    if (!length && bytes.size() >= kLongestKey) {
        return bytes.size();
    }
    return length;
}

} // namespace platform::posix
