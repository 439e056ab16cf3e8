// SPDX-License-Identifier: MIT
// libFuzzer's target for the key decoder. What the wait does must not depend on how the bytes
// were split into reads: once a prefix of the input is answered, the whole input gets the same
// answer. No answer may take more bytes than there are; in UTF-8 a character that the C library
// reads as whole is a key of just its bytes; and a control sequence of ECMA-48's grammar ends at
// its final byte, whatever follows. Any breach traps, which libFuzzer reports with the input
// that caused it.
#include "platform/posix/decoder.h"

#include <algorithm>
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
// starts an X10 mouse report and ESC [ [ the Linux console's F1 to F5.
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
    if (end == kIntroducer || end == bytes.size() || bytes[end] < 0x40 || bytes[end] > 0x7E) {
        return std::nullopt;
    }
    return end + 1;
}

void Check(std::span<const unsigned char> bytes, Encoding encoding)
{
    const std::optional<Input> whole = platform::posix::FirstInput(bytes, encoding);
    Require(!whole || (whole->length >= 1 && whole->length <= bytes.size()));
    for (std::size_t size = 1; size < bytes.size(); ++size) {
        const std::optional<Input> prefix =
            platform::posix::FirstInput(bytes.first(size), encoding);
        Require(!prefix || prefix == whole);
    }
    if (const std::optional<std::size_t> length = ControlSequenceLength(bytes)) {
        Require(whole && whole->length == *length);
    }
    if (encoding == Encoding::kUtf8 && !bytes.empty() && bytes.front() != kEscape) {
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
    const std::span<const unsigned char> bytes(data, std::min(size, platform::posix::kLongestKey));
    Check(bytes, Encoding::kUtf8);
    Check(bytes, Encoding::kEightBit);
    return 0;
}
