// SPDX-License-Identifier: MIT
// Reads back what a console window shows, for the tests of the program in Wine's own console
// window: it attaches to the console of the running program PROGRAM (its full Windows path),
// waits until the window's text has stopped changing, writes the text's lines up to the cursor
// to its standard output as UTF-8, without the spaces that pad them, and then types one key into
// that console. Exit status 0 once all that is done, 1 with the reason on stderr otherwise.
// Usage: console-text PROGRAM   (its Windows path, as winepath -w gives it)
// windows.h first: tlhelp32.h needs its types.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 30s;     // the longest that Wine may take to start the program
constexpr auto kQuiet = 1s;      // the text is whole once it has not changed for this long
constexpr auto kInterval = 50ms; // how often the text is read
constexpr WORD kKey = 'X';       // the key typed: the letter x

struct HandleCloser {
    void operator()(HANDLE handle) const
    {
        CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// Valid handles only: Windows' functions give INVALID_HANDLE_VALUE or null for none.
Handle Own(HANDLE handle)
{
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Says what failed, with Windows' error code, and gives the failing status.
int Fail(const char* what)
{
    const DWORD error = GetLastError();
    std::cerr << "console-text: " << what << " (error " << error << ")\n";
    return 1;
}

// The full path of a process's program (its first module), or nothing if it cannot be read.
std::optional<std::wstring> ImagePath(DWORD process)
{
    const Handle snapshot = Own(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process));
    MODULEENTRY32W module{};
    module.dwSize = sizeof(module);
    if (!snapshot || Module32FirstW(snapshot.get(), &module) == FALSE) {
        return std::nullopt;
    }
    return std::wstring(static_cast<const wchar_t*>(module.szExePath));
}

// The id of the running process of the program at `path`, or 0 while there is none.
DWORD FindProcess(const std::wstring& path)
{
    const Handle snapshot = Own(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return 0;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more != FALSE;
         more = Process32NextW(snapshot.get(), &entry)) {
        const std::optional<std::wstring> image = ImagePath(entry.th32ProcessID);
        if (image && lstrcmpiW(image->c_str(), path.c_str()) == 0) {
            return entry.th32ProcessID;
        }
    }
    return 0;
}

// Attaches to the console of the program at `path` once it runs and has one.
bool AttachToProgram(const std::wstring& path)
{
    FreeConsole();
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        const DWORD process = FindProcess(path);
        if (process != 0 && AttachConsole(process) != FALSE) {
            return true;
        }
        std::this_thread::sleep_for(kInterval);
    }
    return false;
}

// The console's lines from the top to the cursor's, as UTF-8, each without its padding.
std::optional<std::string> ScreenText(HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen, &info) == FALSE) {
        return std::nullopt;
    }
    std::string text;
    std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT line = 0; line <= info.dwCursorPosition.Y; ++line) {
        DWORD read = 0;
        if (ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                        COORD{0, line}, &read) == FALSE) {
            return std::nullopt;
        }
        while (read > 0 && row[read - 1] == L' ') {
            --read;
        }
        const int length = static_cast<int>(read);
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, row.data(), length, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, row.data(), length, utf8.data(), size, nullptr, nullptr);
        text += utf8 + '\n';
    }
    return text;
}

// The text once it has stood still for kQuiet, or nothing if it never does within kLimit.
std::optional<std::string> SettledText(HANDLE screen)
{
    std::optional<std::string> text = ScreenText(screen);
    auto changed = std::chrono::steady_clock::now();
    const auto deadline = changed + kLimit;
    while (text && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kInterval);
        std::optional<std::string> now = ScreenText(screen);
        if (now != text) {
            text = std::move(now);
            changed = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - changed >= kQuiet) {
            return text;
        }
    }
    return std::nullopt;
}

// One press and release of kKey in the console's input, as the keyboard gives it. The input
// record is Windows' own union of event kinds, the key event's the one used.
// NOLINTBEGIN(cppcoreguidelines-pro-type-union-access)
bool TypeKey(HANDLE input)
{
    std::array<INPUT_RECORD, 2> events{};
    for (std::size_t index = 0; index < events.size(); ++index) {
        KEY_EVENT_RECORD& key = events.at(index).Event.KeyEvent;
        events.at(index).EventType = KEY_EVENT;
        key.bKeyDown = index == 0 ? TRUE : FALSE;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = kKey;
        key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(kKey, MAPVK_VK_TO_VSC));
        key.uChar.UnicodeChar = L'x';
    }
    DWORD written = 0;
    return WriteConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &written) !=
               FALSE &&
           written == events.size();
}
// NOLINTEND(cppcoreguidelines-pro-type-union-access)

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() != 2) {
        std::cerr << "usage: console-text PROGRAM\n";
        return 2;
    }
    // Standard output stays where it was (a pipe): attaching would not change it.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!AttachToProgram(arguments[1])) {
        return Fail("the program did not start with a console");
    }
    const Handle screen =
        Own(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    const Handle input =
        Own(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr));
    if (!screen || !input) {
        return Fail("cannot open the console");
    }
    const std::optional<std::string> text = SettledText(screen.get());
    if (!text) {
        return Fail("cannot read the console, or its text never settled");
    }
    DWORD written = 0;
    if (WriteFile(out, text->data(), static_cast<DWORD>(text->size()), &written, nullptr) ==
        FALSE) {
        return Fail("cannot write the text");
    }
    if (!TypeKey(input.get())) {
        return Fail("cannot type into the console");
    }
    return 0;
}
