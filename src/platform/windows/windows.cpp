// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <conio.h>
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

// Windows has no broken-pipe signal (such a write simply fails), so nothing is needed yet; the
// console's own set-up of the streams, such as binary mode, belongs here.
void SetUpStandardStreams() {}

} // namespace platform
