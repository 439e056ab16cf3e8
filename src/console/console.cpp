// SPDX-License-Identifier: MIT
#include "console/console.h"

#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <ios>
#include <vector>

namespace console {
namespace {

// Keeps the cause of the first write that failed. A failed stream writes nothing more, so later
// calls find the same failure and leave the cause alone.
void NoteFailure(Output& out)
{
    if (out.stream.fail() && !out.error) {
        out.error = errno != 0 ? std::error_code(errno, std::generic_category())
                               : std::make_error_code(std::io_errc::stream);
    }
}

} // namespace

// The buffer is the converted text and its terminator; it is zeroed first, so that even a failed
// conversion yields a terminated (empty) string.
std::string ToOem(const std::string& ansi)
{
    std::vector<char> oem(ansi.size() + 1);
    platform::CharToOemA(ansi.c_str(), oem.data());
    return {oem.data()};
}

void WriteLabel(Output& out, const std::string& label)
{
    out.stream << ToOem(label);
    NoteFailure(out);
}

// The element goes through a zero-terminated buffer converted in place and is written as text,
// so it comes out as exactly one byte.
void WriteElement(Output& out, char element)
{
    std::array<char, 2> buffer{element, '\0'};
    platform::CharToOemA(buffer.data(), buffer.data());
    out.stream << buffer.data();
    NoteFailure(out);
}

// Each finished line is handed on at once, so the whole text is out before the key wait.
void EndLine(Output& out)
{
    out.stream << '\n' << std::flush;
    NoteFailure(out);
}

void WaitForKey()
{
    platform::_getch();
}

} // namespace console
