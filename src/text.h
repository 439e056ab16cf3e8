// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

// The sample sentence and the labels, written here as readable UTF-8 and turned at compile
// time into the Windows-1251 bytes that the program holds.
namespace text {

// A UTF-8 string literal that can be a template argument, so that it is encoded at compile time.
template <std::size_t N>
struct Utf8Literal {
    // Implicit, and from a built-in array, because that is what a string literal is: it lets
    // `kCp1251<u8"...">` take the literal as it stands.
    // cppcheck-suppress noExplicitConstructor
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays)
    consteval Utf8Literal(const char8_t (&literal)[N])
    {
        std::ranges::copy(literal, units.begin());
    }

    std::array<char8_t, N> units{};
};

// The Windows-1251 byte of one character; the program's text needs ASCII and the Russian alphabet
// only, so anything else stops the build rather than turning into a wrong byte.
consteval char Cp1251Of(char32_t character)
{
    if (character < 0x80) {
        return static_cast<char>(character);
    }
    if (character >= U'А' && character <= U'я') {
        return static_cast<char>(0xC0 + (character - U'А'));
    }
    if (character == U'Ё') {
        return static_cast<char>(0xA8);
    }
    if (character == U'ё') {
        return static_cast<char>(0xB8);
    }
    throw std::invalid_argument("no Windows-1251 byte for this character");
}

// How many characters a zero-terminated UTF-8 literal holds: every unit but continuations and
// the terminator.
template <std::size_t N>
consteval std::size_t CharacterCount(const Utf8Literal<N>& literal)
{
    return static_cast<std::size_t>(std::ranges::count_if(
        literal.units, [](char8_t unit) { return unit != 0 && (unit & 0xC0) != 0x80; }));
}

// The literal in Windows-1251, zero-terminated: one byte per character.
template <Utf8Literal literal>
consteval auto EncodeCp1251()
{
    std::array<char, CharacterCount(literal) + 1> bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; literal.units.at(i) != 0; ++out) {
        // Code units, whose bits make up the character: no unit beyond ASCII is one of its own.
        const unsigned lead = literal.units.at(i);
        const unsigned next = literal.units.at(i + 1);
        if (lead < 0x80) {
            bytes.at(out) = Cp1251Of(static_cast<char32_t>(lead));
            i += 1;
        } else if ((lead & 0xE0) == 0xC0 && (next & 0xC0) == 0x80) {
            bytes.at(out) = Cp1251Of(static_cast<char32_t>(((lead & 0x1F) << 6) | (next & 0x3F)));
            i += 2;
        } else {
            throw std::invalid_argument("not a one- or two-byte UTF-8 character");
        }
    }
    return bytes;
}

template <Utf8Literal literal>
inline constexpr auto kCp1251 = EncodeCp1251<literal>();

inline constexpr auto kSampleSentence = kCp1251<u8"Это очень простой тест.">;

inline constexpr const char* kInputLabel = kCp1251<u8"Входная последовательность: ">.data();
inline constexpr const char* kRemovalLabel = kCp1251<u8"После удаления букв 'т': ">.data();
inline constexpr const char* kReplacementLabel =
    kCp1251<u8"После замены букв 'о' буквами 'X': ">.data();

// The bytes that the two copies look for and put in, with the characters they stand for.
inline constexpr char kRemovedLetter = kCp1251<u8"т">[0];     // 0xF2, small te
inline constexpr char kReplacedLetter = kCp1251<u8"о">[0];    // 0xEE, small o
inline constexpr char kReplacementLetter = kCp1251<u8"X">[0]; // 0x58, Latin capital X

} // namespace text
