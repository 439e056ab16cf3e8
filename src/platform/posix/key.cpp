// SPDX-License-Identifier: MIT
#include "platform/posix/key.h"

namespace platform::posix {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kControlSequence = '['; // ESC [: CSI, as arrows and F5 send
constexpr unsigned char kSingleShift = 'O';     // ESC O: SS3, as F1 and keypad keys send

// Parameter and intermediate bytes of a control sequence, and the byte that ends it.
constexpr bool IsInsideSequence(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x3F;
}
constexpr bool IsFinalByte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}

constexpr bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The continuation bytes that a UTF-8 lead byte announces. Any other byte is a key by itself: an
// ASCII key, or a letter from a terminal in an 8-bit code page (KOI8-R, CP866).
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

// A character: its lead byte and the continuation bytes that follow. A byte that is no
// continuation ends it early, as when an 8-bit terminal sends letters that look like leads.
std::optional<std::size_t> CharacterLength(std::span<const unsigned char> bytes)
{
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

// `ESC [`, then parameter bytes up to one final byte; the Linux console sends F1 to F5 as
// `ESC [ [` and a letter. A byte that belongs to no sequence ends it before that byte.
std::optional<std::size_t> ControlSequenceLength(std::span<const unsigned char> bytes)
{
    constexpr std::size_t kIntroducer = 2;
    if (bytes.size() > kIntroducer && bytes[kIntroducer] == kControlSequence) {
        return bytes.size() > kIntroducer + 1 ? std::optional<std::size_t>(kIntroducer + 2)
                                              : std::nullopt;
    }
    for (std::size_t i = kIntroducer; i < bytes.size(); ++i) {
        if (IsFinalByte(bytes[i])) {
            return i + 1;
        }
        if (!IsInsideSequence(bytes[i])) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> Decode(std::span<const unsigned char> bytes)
{
    if (bytes.front() != kEscape) {
        return CharacterLength(bytes);
    }
    if (bytes.size() == 1) {
        return std::nullopt; // a lone Escape, or the start of a sequence
    }
    switch (bytes[1]) {
    case kControlSequence:
        return ControlSequenceLength(bytes);
    case kSingleShift:
        return bytes.size() > 2 ? std::optional<std::size_t>(3) : std::nullopt;
    default:
        const std::optional<std::size_t> altKey = Decode(bytes.subspan(1));
        return altKey ? std::optional<std::size_t>(1 + *altKey) : std::nullopt;
    }
}

} // namespace

std::optional<std::size_t> KeyLength(std::span<const unsigned char> bytes)
{
    if (bytes.empty()) {
        return std::nullopt;
    }
    const std::optional<std::size_t> length = Decode(bytes);
    if (!length && bytes.size() >= kLongestKey) {
        return bytes.size();
    }
    return length;
}

} // namespace platform::posix
