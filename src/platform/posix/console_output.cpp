// SPDX-License-Identifier: MIT
#include "platform/posix/console_output.h"

#include "platform/posix/retried.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <ios>
#include <iterator>
#include <locale>
#include <memory>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace platform::posix {
namespace {

constexpr std::size_t kFirstUpperByte = 0x80;
constexpr std::size_t kUpperBytes = 128;

// The character of each code page 866 byte from 0x80 on, as Unicode. Below 0x80 it is ASCII.
// clang-format off
constexpr std::array<char16_t, kUpperBytes> kUnicodeOfUpper866 = {
    // 0x80 А-П
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    // 0x90 Р-Я
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0 а-п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0 └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0 р-я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0 Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ nbsp
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};
// clang-format on

// What a terminal is sent for one character: a few bytes. UTF-8 takes three at most for these
// characters; a multi-byte set (GB18030) four, with what ends a stateful set's shift.
struct Shown {
    std::array<char, 8> bytes{};
    std::size_t size = 0;
};
using Table = std::array<Shown, kUpperBytes>;

// One character's UTF-8 bytes: two for U+0080 to U+07FF, three above.
Shown Utf8Of(char16_t character)
{
    const auto unit = static_cast<std::uint32_t>(character);
    const auto byte = [](std::uint32_t value) { return static_cast<char>(value); };
    if (unit < 0x800) {
        return {{byte(0xC0 | (unit >> 6)), byte(0x80 | (unit & 0x3F))}, 2};
    }
    return {
        {byte(0xE0 | (unit >> 12)), byte(0x80 | ((unit >> 6) & 0x3F)), byte(0x80 | (unit & 0x3F))},
        3};
}

// Every character of code page 866 beyond ASCII as it is.
Table Cp866Table()
{
    Table table;
    for (std::size_t upper = 0; upper < kUpperBytes; ++upper) {
        table.at(upper) = {{static_cast<char>(kFirstUpperByte + upper)}, 1};
    }
    return table;
}

// Every character of code page 866 beyond ASCII in UTF-8, which needs no converter.
Table Utf8Table()
{
    Table table;
    std::ranges::transform(kUnicodeOfUpper866, table.begin(), Utf8Of);
    return table;
}

// An iconv(3) conversion descriptor, closed when it goes.
class Conversion {
public:
    Conversion(const std::string& to, const char* from) : descriptor_(iconv_open(to.c_str(), from))
    {
    }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    Conversion(Conversion&&) = delete;
    Conversion& operator=(Conversion&&) = delete;
    ~Conversion()
    {
        if (opened()) {
            iconv_close(descriptor_);
        }
    }

    [[nodiscard]] bool opened() const
    {
        // iconv_open reports failure as (iconv_t)-1, a pointer made from an integer.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
        return descriptor_ != reinterpret_cast<iconv_t>(-1);
    }

    // One character, from its UTF-8 bytes, as the whole of what the set sends for it, from the
    // set's initial shift state back to it (where the last one ended); nothing where the set has
    // no such character.
    [[nodiscard]] std::optional<Shown> Convert(Shown utf8) const
    {
        Shown converted;
        char* in = utf8.bytes.data();
        std::size_t inLeft = utf8.size;
        char* out = converted.bytes.data();
        std::size_t outLeft = converted.bytes.size();
        constexpr auto kFailed = static_cast<std::size_t>(-1);
        if (iconv(descriptor_, &in, &inLeft, &out, &outLeft) == kFailed ||
            iconv(descriptor_, nullptr, nullptr, &out, &outLeft) == kFailed) {
            return std::nullopt;
        }
        converted.size = converted.bytes.size() - outLeft;
        return converted;
    }

private:
    iconv_t descriptor_;
};

// Whether a code page 866 byte is a letter of the Russian alphabet: А-я, Ё and ё.
constexpr bool IsRussianLetter(std::size_t upper)
{
    const std::size_t byte = kFirstUpperByte + upper;
    return byte <= 0xAF || (byte >= 0xE0 && byte <= 0xF1);
}

// The table for a set that iconv converts to, where it can show every Russian letter; a
// character that the set lacks is shown as '?', as Windows shows one; nothing where the set is
// unknown to iconv or has no Russian alphabet.
std::optional<Table> ConvertedTable(const std::string& codeset)
{
    const Conversion conversion(codeset, "UTF-8");
    if (!conversion.opened()) {
        return std::nullopt;
    }
    Table table;
    for (std::size_t upper = 0; upper < kUpperBytes; ++upper) {
        const std::optional<Shown> shown = conversion.Convert(Utf8Of(kUnicodeOfUpper866.at(upper)));
        if (!shown && IsRussianLetter(upper)) {
            return std::nullopt;
        }
        table.at(upper) = shown.value_or(Shown{{'?'}, 1});
    }
    return table;
}

// Takes the text as it is put, and writes it as the table shows it when the stream is flushed (at
// each line's end), or when its room has filled: a line in one write.
class ShownText final : public std::streambuf {
public:
    ShownText(const Table& table, int output) : table_(table), output_(output)
    {
        Empty();
    }

protected:
    int_type overflow(int_type byte) override
    {
        if (!WritePending()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(byte, traits_type::eof())) {
            sputc(traits_type::to_char_type(byte));
        }
        return traits_type::not_eof(byte);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        std::streamsize put = 0;
        for (const char byte : std::span(text, static_cast<std::size_t>(count))) {
            if (traits_type::eq_int_type(sputc(byte), traits_type::eof())) {
                break;
            }
            ++put;
        }
        return put;
    }

    int sync() override
    {
        return WritePending() ? 0 : -1;
    }

    // The stream only writes. The rest of the stream buffer's functions are defined here as the
    // base class defines them, so that the table of this class's functions names none of the C++
    // library's, each of which the loader would look up as the program starts (it binds every
    // name then, -z now), some thousand instructions each, on every run.
    void imbue(const std::locale& /*locale*/) override {}
    std::streambuf* setbuf(char* /*buffer*/, std::streamsize /*size*/) override
    {
        return this;
    }
    pos_type seekoff(off_type /*offset*/, std::ios_base::seekdir /*from*/,
                     std::ios_base::openmode /*which*/) override
    {
        return {off_type{-1}};
    }
    pos_type seekpos(pos_type /*position*/, std::ios_base::openmode /*which*/) override
    {
        return {off_type{-1}};
    }
    std::streamsize showmanyc() override
    {
        return 0;
    }
    std::streamsize xsgetn(char* /*into*/, std::streamsize /*count*/) override
    {
        return 0;
    }
    int_type underflow() override
    {
        return traits_type::eof();
    }
    int_type uflow() override
    {
        return traits_type::eof();
    }
    int_type pbackfail(int_type /*byte*/) override
    {
        return traits_type::eof();
    }

private:
    static constexpr std::size_t kRoom = 256;

    // Makes all the room free again.
    void Empty()
    {
        setp(pending_.data(), std::to_address(pending_.end()));
    }

    // Writes the text put since the last time, each character in the terminal's set, in as few
    // writes as the terminal takes: false, errno saying why, where one of them failed.
    bool WritePending()
    {
        std::array<char, kRoom * Shown{}.bytes.size()> shown{};
        std::size_t size = 0;
        for (const char& byte : std::span(pbase(), pptr())) {
            const std::span<const char> bytes = ShownAs(byte);
            std::ranges::copy(bytes, shown.begin() + static_cast<std::ptrdiff_t>(size));
            size += bytes.size();
        }
        Empty();
        for (std::size_t written = 0; written < size;) {
            const std::span<const char> rest = std::span(shown).first(size).subspan(written);
            const ssize_t count = Retried([&] { return write(output_, rest.data(), rest.size()); });
            if (count <= 0) {
                return false;
            }
            written += static_cast<std::size_t>(count);
        }
        return true;
    }

    // The bytes that show `byte`: itself below 0x80, its row of the table above.
    [[nodiscard]] std::span<const char> ShownAs(const char& byte) const
    {
        const auto value = static_cast<unsigned char>(byte);
        if (value < kFirstUpperByte) {
            return {&byte, 1};
        }
        const Shown& shown = table_.at(value - kFirstUpperByte);
        return std::span(shown.bytes).first(shown.size);
    }

    Table table_;
    int output_;
    std::array<char, kRoom> pending_{};
};

} // namespace

std::unique_ptr<std::streambuf> ConsoleOutput(const CharacterSet& set, int output)
{
    std::optional<Table> table;
    switch (set.kind) {
    case CharacterSet::Kind::kCodePage866:
        table = Cp866Table();
        break;
    case CharacterSet::Kind::kOther:
        table = ConvertedTable(set.codeset);
        break;
    case CharacterSet::Kind::kNone:
    case CharacterSet::Kind::kUtf8:
        break;
    }
    return std::make_unique<ShownText>(table.value_or(Utf8Table()), output);
}

} // namespace platform::posix
