// SPDX-License-Identifier: MIT
#pragma once

#include "platform/platform.h"

#include <ostream>
#include <string>
#include <system_error>

// The ways the program's Windows-1251 text reaches the console: converted to the console's code
// page 866 just before it is written to standard output, which the platform sets up to show that
// code page as a console does, and nothing written anywhere else.
namespace console {

// The stream that carries the program's text, and why it stopped carrying it, if it did.
struct Output {
    std::ostream& stream;
    std::error_code error{}; // the first failed write's cause; empty while all went well
};

// The code page 866 form of Windows-1251 text, of the same length; the argument is left as it is.
std::string ToOem(const std::string& ansi);

// Write a whole label, one sequence element as exactly one byte, or a line end (a plain '\n',
// then a flush). Each keeps in `out` the cause of a write that failed.
void WriteLabel(Output& out, const std::string& label);
void WriteElement(Output& out, char element);
void EndLine(Output& out);

// Sets up the standard streams for the program's text, for as long as the result lives; the first
// thing the program does. Inline, so that the program calls the platform's set-up directly.
[[nodiscard]] inline platform::StandardStreams SetUpStandardStreams()
{
    return platform::SetUpStandardStreams();
}

// Waits for one key press; which key it was does not matter.
void WaitForKey();

} // namespace console
