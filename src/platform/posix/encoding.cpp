// SPDX-License-Identifier: MIT
#include "platform/posix/encoding.h"

#include "platform/posix/retried.h"

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace platform::posix {
namespace {

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty (the C library too passes
// over an empty one), or nothing.
std::string_view LocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable); // NOLINT(concurrency-mt-unsafe): one thread
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

// A codeset's letters without case, dashes or underscores, as the C library matches its names:
// "UTF-8", "utf8" and "UTF_8" are one. Its names are ASCII, whatever the locale.
std::string Folded(std::string_view codeset)
{
    std::string letters;
    for (const char c : codeset) {
        if (c >= 'A' && c <= 'Z') {
            letters += static_cast<char>(c - 'A' + 'a');
        } else if (c != '-' && c != '_') {
            letters += c;
        }
    }
    return letters;
}

} // namespace

// The name's language and territory do not matter, only its codeset: what comes after the dot, a
// modifier (@latin) aside. A name without one (ru_RU) leaves the set to that locale's own
// definition, which the name does not tell.
CharacterSet LocaleCharacterSet()
{
    const std::string_view name = LocaleName();
    if (name.empty() || name == "C" || name == "POSIX") {
        return {CharacterSet::Kind::kNone, {}};
    }
    const std::size_t dot = name.find('.');
    const std::string_view named = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    const std::string codeset(named.substr(0, named.find('@')));
    const std::string folded = Folded(codeset);
    if (folded == "utf8") {
        return {CharacterSet::Kind::kUtf8, "UTF-8"};
    }
    if (folded == "cp866" || folded == "ibm866" || folded == "866" || folded == "csibm866") {
        return {CharacterSet::Kind::kCodePage866, "CP866"};
    }
    return {CharacterSet::Kind::kOther, codeset};
}

namespace {

// UTF-8 terminals say so with IUTF8, which the kernel's own line editing goes by too; some (st,
// mlterm, luit's) leave it off all the same, which the locale may tell. With IUTF8 on and a
// locale of UTF-8 or a silent one (C, POSIX, none), a lead byte waits for the rest of its
// character, over a slow link too; with IUTF8 off and another set, each byte is a letter;
// where they disagree, or IUTF8 is off and the locale silent, a character is told by its bytes
// coming in one piece.
Encoding EncodingOf(const termios* settings)
{
#ifdef IUTF8
    const bool iutf8 = settings != nullptr && (settings->c_iflag & IUTF8) != 0;
#else
    static_cast<void>(settings);
    const bool iutf8 = false;
#endif
    switch (LocaleCharacterSet().kind) {
    case CharacterSet::Kind::kCodePage866:
    case CharacterSet::Kind::kOther:
        return iutf8 ? Encoding::kUtf8InOnePiece : Encoding::kEightBit;
    case CharacterSet::Kind::kUtf8:
    case CharacterSet::Kind::kNone:
        break;
    }
    return iutf8 ? Encoding::kUtf8 : Encoding::kUtf8InOnePiece;
}

} // namespace

Encoding TerminalEncoding()
{
    termios settings{};
    const bool read = Retried([&] { return tcgetattr(STDIN_FILENO, &settings); }) == 0;
    return EncodingOf(read ? &settings : nullptr);
}

} // namespace platform::posix
