#include "support/expected_output.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// The program under test: sequence-demo.exe in the directory above this test's own.
std::string ProgramPath()
{
    std::array<char, MAX_PATH> self{};
    const DWORD length = GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
    std::string path(self.data(), length);
    path.erase(path.find_last_of('\\'));
    path.erase(path.find_last_of('\\') + 1);
    return path + "sequence-demo.exe";
}

struct Finished {
    std::string output;
    DWORD exitCode = 0;
};

// Runs the program with stdin NUL and stdout a pipe, detached from any console, so that its key
// wait finds no keyboard and returns at once.
Finished RunProgram()
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherited, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const std::string path = ProgramPath();
    std::string commandLine = "\"" + path + "\"";
    const BOOL started = CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    CloseHandle(nul);
    Finished finished;
    if (started == FALSE) {
        CloseHandle(readEnd);
        ADD_FAILURE() << "cannot start " << path;
        return finished;
    }

    std::array<char, 4096> chunk{};
    DWORD count = 0;
    while (ReadFile(readEnd, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) !=
               FALSE &&
           count > 0) {
        finished.output.append(chunk.data(), count);
    }
    CloseHandle(readEnd);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0) << "it did not end";
    GetExitCodeProcess(process.hProcess, &finished.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return finished;
}

TEST(WindowsProgram, WritesTheBlockWithWindowsLineEndsAndExitsZero)
{
    const Finished run = RunProgram();
    EXPECT_EQ(run.output, support::ExpectedOutput("\r\n"));
    EXPECT_EQ(run.output.size(), 216U);
    EXPECT_EQ(run.exitCode, 0U);
}

// The program's executable loaded as data, to read its resources; unloaded at scope's end.
struct ModuleUnloader {
    void operator()(HMODULE module) const
    {
        FreeLibrary(module);
    }
};
using LoadedModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleUnloader>;

LoadedModule LoadProgramAsData()
{
    return LoadedModule(LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

// Collects the languages in which the executable carries a resource. The Windows API hands the
// collection over as an integer.
BOOL CALLBACK AddLanguage(HMODULE /*module*/, LPCSTR /*type*/, LPCSTR /*name*/, WORD language,
                          LONG_PTR languages)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
    return TRUE;
}

TEST(WindowsProgram, CarriesTheIconGroupMainiconInRussianOnly)
{
    const LoadedModule module = LoadProgramAsData();
    ASSERT_NE(module, nullptr) << "cannot open " << ProgramPath();
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module.get(), RT_GROUP_ICON, "MAINICON", AddLanguage,
                           // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
                           reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)});
}

TEST(WindowsProgram, CarriesTheIconAt16_32And48Pixels)
{
    const LoadedModule module = LoadProgramAsData();
    ASSERT_NE(module, nullptr) << "cannot open " << ProgramPath();
    HRSRC group = FindResourceExA(module.get(), RT_GROUP_ICON, "MAINICON",
                                  MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
    ASSERT_NE(group, nullptr);
    const std::span directory(
        static_cast<const BYTE*>(LockResource(LoadResource(module.get(), group))),
        SizeofResource(module.get(), group));
    ASSERT_GE(directory.size(), 6U);

    // A group icon directory: three 16-bit words, the last the number of images, then 14 bytes
    // for each image, its width first.
    const auto images = static_cast<std::size_t>(directory[4] | (directory[5] << 8));
    ASSERT_EQ(directory.size(), 6U + 14U * images);
    std::vector<unsigned> widths;
    for (std::size_t i = 0; i < images; ++i) {
        widths.push_back(directory.subspan(6 + 14 * i).front());
    }
    EXPECT_EQ(widths, (std::vector<unsigned>{16, 32, 48}));
}

} // namespace
