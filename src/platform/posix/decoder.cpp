// SPDX-License-Identifier: MIT
#include "platform/posix/decoder.h"

#include <algorithm>
#include <array>

namespace platform::posix {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kControlSequence = '['; // ESC [: CSI, as arrows and F5 send
constexpr unsigned char kSingleShift = 'O';     // ESC O: SS3, as F1 and keypad keys send
constexpr unsigned char kLinuxConsoleKey = '['; // ESC [ [ A: the Linux console's F1
constexpr unsigned char kMouseReport = 'M';     // ESC [ M, then button, column and row
constexpr std::size_t kMouseReportBytes = 3;
constexpr unsigned char kSgrMouse = '<';     // ESC [ < button ; column ; row M (or m)
constexpr unsigned char kMouseRelease = 'm'; // SGR's final byte for a release
constexpr unsigned char kFocusIn = 'I';      // ESC [ I and ESC [ O, with focus events on
constexpr unsigned char kFocusOut = 'O';
constexpr unsigned char kRxvtShift = '$'; // ESC [ 3 $: rxvt's Shift+Delete, and its kin
constexpr unsigned char kTilde = '~';
// ESC [ 200 ~ and ESC [ 201 ~: the parameters of a bracketed paste's markers.
constexpr std::array<unsigned char, 3> kPasteStartNumber{'2', '0', '0'};
constexpr std::array<unsigned char, 3> kPasteEndNumber{'2', '0', '1'};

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

constexpr std::optional<Input> Key(std::size_t length)
{
    return Input{InputKind::kKey, length};
}

// Something of `length` bytes, once that many have come.
constexpr std::optional<Input> Whole(std::span<const unsigned char> bytes, Input input)
{
    return bytes.size() >= input.length ? std::optional<Input>(input) : std::nullopt;
}

// A character. In UTF-8, its lead byte and the continuation bytes that follow; a byte that is no
// continuation ends it early. In an 8-bit code page, one byte.
std::optional<Input> Character(std::span<const unsigned char> bytes, Encoding encoding)
{
    if (encoding == Encoding::kEightBit) {
        return Key(1);
    }
    const std::size_t length = 1 + ContinuationBytes(bytes.front());
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) {
            return std::nullopt;
        }
        if (!IsContinuation(bytes[i])) {
            return Key(i);
        }
    }
    return Key(length);
}

// What a whole control sequence is: a mouse report (SGR's `<` ones, and urxvt's, which end in
// M after their numbers), a focus report, a paste marker, or else a key.
InputKind KindOfSequence(std::span<const unsigned char> sequence)
{
    const std::span<const unsigned char> parameters = sequence.subspan(2, sequence.size() - 3);
    const unsigned char final = sequence.back();
    if (!parameters.empty() && parameters.front() == kSgrMouse &&
        (final == kMouseReport || final == kMouseRelease)) {
        return InputKind::kReport;
    }
    if ((!parameters.empty() && final == kMouseReport) ||
        (parameters.empty() && (final == kFocusIn || final == kFocusOut))) {
        return InputKind::kReport;
    }
    if (final == kTilde && std::ranges::equal(parameters, kPasteStartNumber)) {
        return InputKind::kPasteStart;
    }
    if (final == kTilde && std::ranges::equal(parameters, kPasteEndNumber)) {
        return InputKind::kPasteEnd;
    }
    return InputKind::kKey;
}

// `ESC [`, then parameter bytes up to one final byte. rxvt ends its shifted keys with `$` after
// the digits instead; an X10 mouse report is `ESC [ M` and three raw bytes; the Linux console
// sends F1 to F5 as `ESC [ [` and a letter. A byte that belongs to no sequence ends it before
// that byte, as a key.
std::optional<Input> ControlSequence(std::span<const unsigned char> bytes)
{
    constexpr std::size_t kIntroducer = 2;
    if (bytes.size() == kIntroducer) {
        return std::nullopt;
    }
    if (bytes[kIntroducer] == kLinuxConsoleKey) {
        return Whole(bytes, {InputKind::kKey, kIntroducer + 2});
    }
    if (bytes[kIntroducer] == kMouseReport) {
        return Whole(bytes, {InputKind::kReport, kIntroducer + 1 + kMouseReportBytes});
    }
    bool digitsOnly = true;
    for (std::size_t i = kIntroducer; i < bytes.size(); ++i) {
        if (IsFinalByte(bytes[i])) {
            return Input{KindOfSequence(bytes.first(i + 1)), i + 1};
        }
        if (bytes[i] == kRxvtShift && digitsOnly && i > kIntroducer) {
            return Key(i + 1);
        }
        if (!IsInsideSequence(bytes[i])) {
            return Key(i);
        }
        digitsOnly = digitsOnly && IsDigit(bytes[i]);
    }
    return std::nullopt;
}

std::optional<Input> Decode(std::span<const unsigned char> bytes, Encoding encoding)
{
    if (bytes.front() != kEscape) {
        return Character(bytes, encoding);
    }
    if (bytes.size() == 1) {
        return std::nullopt; // a lone Escape, or the start of a sequence
    }
    switch (bytes[1]) {
    case kControlSequence:
        return ControlSequence(bytes);
    case kSingleShift:
        return Whole(bytes, {InputKind::kKey, 3});
    default:
        // Alt with a key; an Escape before what is no key is a key of its own.
        const std::optional<Input> after = Decode(bytes.subspan(1), encoding);
        if (!after) {
            return std::nullopt;
        }
        return Key(after->kind == InputKind::kKey ? 1 + after->length : 1);
    }
}

} // namespace

std::optional<Input> FirstInput(std::span<const unsigned char> bytes, Encoding encoding)
{
    if (bytes.empty()) {
        return std::nullopt;
    }
    const std::optional<Input> input = Decode(bytes, encoding);
    if (!input && bytes.size() >= kLongestKey) {
        return Key(bytes.size());
    }
    return input;
}

} // namespace platform::posix
