// SPDX-License-Identifier: MIT
#pragma once

#include <iostream>
#include <memory>
#include <streambuf>
#include <utility>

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

// What the standard streams are set up with for as long as it lives: the stream buffer that turns
// the program's text for the console, where it needs turning, standing in front of std::cout's
// own, which it gives back when it goes (after its last text has gone on).
class StandardStreams {
public:
    explicit StandardStreams(std::unique_ptr<std::streambuf> console = nullptr)
        : console_(std::move(console)),
          replaced_(console_ ? std::cout.rdbuf(console_.get()) : nullptr)
    {
    }
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;
    StandardStreams(StandardStreams&&) = delete;
    StandardStreams& operator=(StandardStreams&&) = delete;
    ~StandardStreams()
    {
        if (replaced_ != nullptr) {
            std::cout.flush();
            std::cout.rdbuf(replaced_);
        }
    }

private:
    std::unique_ptr<std::streambuf> console_;
    std::streambuf* replaced_;
};

// Sets up the process's standard streams before the program writes, for as long as the result
// lives. Where Unix would end the process on a write to a pipe whose reader has gone, such a write
// fails as a write instead. The console shows the program's code page 866 as text: on Windows the
// console does that itself, given the bytes as they are written; elsewhere a terminal on standard
// output is sent each character in the character set that the locale names, and anything else
// (a pipe, a file) gets the bytes.
[[nodiscard]] StandardStreams SetUpStandardStreams();

} // namespace platform
