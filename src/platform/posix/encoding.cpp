// SPDX-License-Identifier: MIT
#include "platform/posix/encoding.h"

#include "platform/posix/retried.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace platform::posix {
namespace {

// What the locale says of the characters beyond ASCII.
enum class LocaleCharacters { kUtf8, kEightBit, kNone };

// The locale's character set by its name, from the first of LC_ALL, LC_CTYPE and LANG that is
// set, as the C library picks LC_CTYPE: UTF-8 where the codeset after the dot is UTF-8, none for
// C and POSIX (ASCII alone), an 8-bit code page for any other. The name is read rather than the
// locale set up: the program's output must not depend on the locale, and the name says how the
// user's terminal is set even where that locale is not installed.
LocaleCharacters CharactersOfLocale()
{
    std::string_view name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable); // NOLINT(concurrency-mt-unsafe): one thread
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    if (name.empty() || name == "C" || name == "POSIX") {
        return LocaleCharacters::kNone;
    }
    const std::size_t dot = name.find('.');
    std::string_view codeset = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    std::string letters;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return letters == "utf8" ? LocaleCharacters::kUtf8 : LocaleCharacters::kEightBit;
}

// UTF-8 terminals say so with IUTF8, which the kernel's own line editing goes by too; some (st,
// mlterm, luit's) leave it off all the same, which the locale may tell. With IUTF8 on and a
// locale of UTF-8 or a silent one (C, POSIX, none), a lead byte waits for the rest of its
// character, over a slow link too; with IUTF8 off and an 8-bit locale, each byte is a letter;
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
    switch (CharactersOfLocale()) {
    case LocaleCharacters::kEightBit:
        return iutf8 ? Encoding::kUtf8InOnePiece : Encoding::kEightBit;
    case LocaleCharacters::kUtf8:
    case LocaleCharacters::kNone:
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
