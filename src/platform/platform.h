// SPDX-License-Identifier: MIT
#pragma once

// The few platform functions that the console needs. On Windows they are the system's own; where
// Windows is absent the project supplies versions that behave as Windows does on a Russian system.
// They keep their Windows names, inside a namespace because a leading underscore is reserved at
// global scope.
namespace platform {

// Converts a zero-terminated Windows-1251 string, terminator included, to code page 866.
// Source and destination may be the same buffer; false, and nothing written, if either is null.
bool CharToOemA(const char* source, char* destination);

// Waits for one key press without echoing it and returns its first byte; -1 where no key can come.
int _getch(); // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// Sets up the process's standard streams before the program writes: where Unix would end the
// process on a write to a pipe whose reader has gone, such a write fails as a write instead; on
// Windows, a console gets the program's bytes as they are written.
void SetUpStandardStreams();

} // namespace platform
