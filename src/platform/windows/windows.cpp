// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <conio.h>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The Windows build uses the system's own functions and nothing else.
namespace platform {

bool CharToOemA(const char* source, char* destination)
{
    return ::CharToOemA(source, destination) != FALSE;
}

int _getch() // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    return ::_getch();
}

// Output to a console goes in binary mode, so that the console gets the bytes as written and
// shows them in its own code page; in text mode Wine's C runtime would take each byte as a
// character of the "C" locale (Latin-1) before the console sees it. The console ends a line at a
// bare '\n' by itself. A file or a pipe keeps the text mode, with its "\r\n" line ends. (Windows
// has no broken-pipe signal: such a write simply fails.)
StandardStreams SetUpStandardStreams()
{
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE) {
        _setmode(_fileno(stdout), _O_BINARY);
    }
    return StandardStreams();
}

} // namespace platform
