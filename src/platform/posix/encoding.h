// SPDX-License-Identifier: MIT
#pragma once

#include "platform/posix/decoder.h"

#include <string>

// What the terminal speaks, told once for both ways the program meets it: the characters it shows
// and the bytes its keys send. The locale's name says it, whether or not that locale is
// installed, as the user's terminal is set up by that name.
namespace platform::posix {

// The character set that the locale's name gives.
struct CharacterSet {
    enum class Kind {
        kNone,        // C, POSIX or no locale at all: ASCII alone
        kUtf8,        // UTF-8, however the name spells it
        kCodePage866, // code page 866, a Russian Windows console's own, by any of its names
        kOther,       // any other: KOI8-R, ISO-8859-5, CP1251 and the like, as `codeset` names it
    };
    Kind kind;
    // The set's name as iconv(3) knows it: the name's codeset after its dot; empty for a name
    // without one.
    std::string codeset;
    friend bool operator==(const CharacterSet&, const CharacterSet&) = default;
};

// The character set of the first of LC_ALL, LC_CTYPE and LANG that is set and not empty, as the
// C library picks LC_CTYPE.
CharacterSet LocaleCharacterSet();

// How the terminal on standard input sends the characters beyond ASCII, as its IUTF8 flag and the
// locale's character set together tell; read before the wait changes the terminal, from the
// background too.
Encoding TerminalEncoding();

} // namespace platform::posix
