// SPDX-License-Identifier: MIT
// A program that imports three functions that 32-bit Windows XP SP3 lacks and that a list of
// newer functions would miss: Vista's CompareStringOrdinal, SetThreadStackGuarantee (Vista, or
// XP only in its 64-bit edition) and msvcrt's _mkgmtime32 (Vista's msvcrt). The import check
// must refuse it.
#include <ctime>
#include <windows.h>

// CompareStringOrdinal is declared here, since the headers hide it from a program held to XP;
// SetThreadStackGuarantee they declare all the same.
extern "C" {
WINBASEAPI int WINAPI CompareStringOrdinal(LPCWCH, int, LPCWCH, int, BOOL);
}

int main()
{
    ULONG size = 0;
    std::tm time{};
    return CompareStringOrdinal(L"a", 1, L"b", 1, FALSE) + SetThreadStackGuarantee(&size) +
           static_cast<int>(_mkgmtime32(&time));
}
