// SPDX-License-Identifier: MIT
#pragma once

#include "platform/posix/encoding.h"

#include <memory>
#include <streambuf>

// What a terminal shows of code page 866 text. A Windows console shows the bytes that a program
// writes in its code page, 866 on a Russian system; a terminal shows them in its own character
// set, so they are turned into that set on their way there.
namespace platform::posix {

// A stream buffer that writes code page 866 text to the terminal on the file descriptor
// `terminal`, in the character set `set`: what was put since the last flush, in one write; nothing
// where the set is code page 866 itself and the bytes go as they are. A set that cannot show the
// Russian alphabet (ASCII, Latin-1), or that the C library cannot convert to (iconv(3) needs a
// module of its own for each 8-bit set, which a system may lack), gets UTF-8, which nearly every
// terminal speaks and which needs no module. Bytes below 0x80 are the same in every set.
std::unique_ptr<std::streambuf> TerminalText(const CharacterSet& set, int terminal);

} // namespace platform::posix
