// SPDX-License-Identifier: MIT
// libFuzzer's target for the key decoder. What the wait does must not depend on how the bytes
// were split into reads: once a prefix of the input is answered, the whole input gets the same
// answer; and what the decoder tells while more may come it tells the same once nothing more has
// come, and that again once none is coming, when it always has an answer. No answer may take more
// bytes than there are, a key no more than the longest key (and its Alt), an answer no more than
// the longest answer, and only an answer that long is cut; an X10 mouse report, `ESC [ M` and a
// character that is no Escape, is a report whatever follows it, never a key, and `ESC [ M` alone
// or before an Escape a key; a control sequence of ECMA-48's grammar, as long as a key may be,
// ends at its final byte, whatever follows. In UTF-8, and where UTF-8 and an 8-bit code page may
// both be, a character that the C library reads as whole is a key of just its bytes. Any breach
// traps, which libFuzzer reports with the input that caused it.
#include "platform/posix/decoder.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <span>

namespace {

using platform::posix::Encoding;
using platform::posix::Input;
using platform::posix::InputKind;

constexpr unsigned char kEscape = 0x1B;

void Require(bool holds)
{
    if (!holds) {
        __builtin_trap();
    }
}

// The length of the Unicode character that the C library reads at the start of `bytes`, or
// nothing where it reads none (a sequence not yet whole, or no character at all). Its UTF-8
// reaches beyond Unicode's last character, which the decoder does not.
std::optional<std::size_t> LibraryCharacter(std::span<const unsigned char> bytes)
{
    constexpr wchar_t kLastCharacter = 0x10FFFF;
    std::mbstate_t state{};
    wchar_t character = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    const std::size_t length =
        std::mbrtowc(&character, reinterpret_cast<const char*>(bytes.data()), bytes.size(), &state);
    if (length >= static_cast<std::size_t>(-2) || character > kLastCharacter) {
        return std::nullopt;
    }
    return std::max<std::size_t>(length, 1); // a zero byte is a character of one byte too
}

// The length of the control sequence that `bytes` begin with, by ECMA-48's grammar alone: ESC [,
// one or more parameter bytes (0x30 to 0x3F: digits, ':', ';', '<' to '?') and a final byte
// (0x40 '@' to 0x7E '~'). Nothing for any other start. Intermediate bytes (0x20 to 0x2F) are left
// out, as rxvt ends its shifted keys at '$'; so is a sequence without parameters, where ESC [ M
// starts an X10 mouse report and ESC [ [ the Linux console's F1 to F5; and one longer than the
// longest key, which only an answer may be.
std::optional<std::size_t> ControlSequenceLength(std::span<const unsigned char> bytes)
{
    constexpr std::size_t kIntroducer = 2;
    if (bytes.size() <= kIntroducer || bytes[0] != kEscape || bytes[1] != '[') {
        return std::nullopt;
    }
    std::size_t end = kIntroducer;
    while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F) {
        ++end;
    }
    if (end == kIntroducer || end == bytes.size() || bytes[end] < 0x40 || bytes[end] > 0x7E ||
        end + 1 > platform::posix::kLongestKey) {
        return std::nullopt;
    }
    return end + 1;
}

using platform::posix::Following;

// The answer's length and kind keep to their bounds.
void CheckBounds(const std::optional<Input>& input, std::size_t size)
{
    if (!input) {
        return;
    }
    Require(input->length >= 1 && input->length <= size);
    Require(input->kind != InputKind::kKey || input->length <= platform::posix::kLongestKey + 1);
    Require(input->length <= platform::posix::kLongestAnswer);
    Require(input->kind != InputKind::kLongAnswer ||
            input->length == platform::posix::kLongestAnswer);
}

void Check(std::span<const unsigned char> bytes, Encoding encoding)
{
    const std::optional<Input> whole = platform::posix::FirstInput(bytes, encoding);
    const std::optional<Input> noneYet =
        platform::posix::FirstInput(bytes, encoding, Following::kNoneYet);
    const std::optional<Input> noneComing =
        platform::posix::FirstInput(bytes, encoding, Following::kNoneComing);
    CheckBounds(whole, bytes.size());
    CheckBounds(noneYet, bytes.size());
    CheckBounds(noneComing, bytes.size());
    Require(!whole || noneYet == whole);
    Require(!noneYet || noneComing == noneYet);
    Require(bytes.empty() || noneComing);
    for (std::size_t size = 1; size < bytes.size(); ++size) {
        const std::optional<Input> prefix =
            platform::posix::FirstInput(bytes.first(size), encoding);
        Require(!prefix || prefix == whole);
    }
    if (const std::optional<std::size_t> length = ControlSequenceLength(bytes)) {
        Require(whole && whole->length == *length);
    }
    constexpr std::array<unsigned char, 3> kMouseReport{kEscape, '[', 'M'};
    if (bytes.size() >= kMouseReport.size() &&
        std::ranges::equal(bytes.first(kMouseReport.size()), kMouseReport)) {
        const bool alone = bytes.size() == kMouseReport.size() || bytes[3] == kEscape;
        Require(noneComing->kind == (alone ? InputKind::kKey : InputKind::kReport));
    }
    if (encoding != Encoding::kEightBit && !bytes.empty() && bytes.front() != kEscape) {
        if (const std::optional<std::size_t> length = LibraryCharacter(bytes)) {
            Require(whole == Input{InputKind::kKey, *length});
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    Require(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One byte beyond the longest answer, so that the cut is tried too; scripts/fuzz.sh gives
    // libFuzzer that length.
    const std::span<const unsigned char> bytes(data,
                                               std::min(size, platform::posix::kLongestAnswer + 1));
    Check(bytes, Encoding::kUtf8);
    Check(bytes, Encoding::kEightBit);
    Check(bytes, Encoding::kUtf8InOnePiece);
    return 0;
}
