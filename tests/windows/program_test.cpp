// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/expected_output.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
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

TEST(WindowsProgram, CarriesTheIconAtTheSizesExplorerShows)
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
    // A width of 0 stands for 256.
    EXPECT_EQ(widths, (std::vector<unsigned>{16, 24, 32, 48, 64, 0}));
}

// The program's application manifest, as the system finds it: resource 1 of type 24.
std::string ManifestResource(HMODULE module)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    if (found == nullptr) {
        return {};
    }
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return {data, SizeofResource(module, found)};
}

// Its content is checked as XML where it is made (manifest.py); here, that the
// executable carries exactly that.
TEST(WindowsProgram, CarriesTheBuildsManifest)
{
    const LoadedModule module = LoadProgramAsData();
    ASSERT_NE(module, nullptr) << "cannot open " << ProgramPath();
    std::ifstream file(SEQUENCE_DEMO_MANIFEST, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << SEQUENCE_DEMO_MANIFEST;
    std::ostringstream made;
    made << file.rdbuf();
    EXPECT_EQ(ManifestResource(module.get()), made.str());
}

// The project's version as CMakeLists.txt's project() states it, read when the test runs, so that
// a fault in what the build makes of it (the generated version header) cannot hide.
struct ProjectVersion {
    std::wstring text; // "1.0.0"
    WORD major = 0;
    WORD minor = 0;
    WORD patch = 0;
};

std::optional<ProjectVersion> ReadProjectVersion()
{
    std::ifstream file(SEQUENCE_DEMO_CMAKELISTS);
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    static const std::regex versionInProject(R"(project\([^)]*\bVERSION\s+((\d+)\.(\d+)\.(\d+)))");
    std::smatch match;
    if (!std::regex_search(text, match, versionInProject)) {
        return std::nullopt;
    }
    const std::string number = match[1];
    return ProjectVersion{
        std::wstring(number.begin(), number.end()), static_cast<WORD>(std::stoi(match[2])),
        static_cast<WORD>(std::stoi(match[3])), static_cast<WORD>(std::stoi(match[4]))};
}

// The program's version information, as Explorer's Properties read it.
class VersionInformation : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string path = ProgramPath();
        const std::wstring widePath(path.begin(), path.end());
        const DWORD size = GetFileVersionInfoSizeW(widePath.c_str(), nullptr);
        ASSERT_GT(size, 0U) << "the program has no version information";
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(widePath.c_str(), 0, size, block_.data()));
    }

    // The value under `path` in the version block, or nothing.
    [[nodiscard]] std::span<const std::byte> Value(const wchar_t* path) const
    {
        void* value = nullptr;
        UINT length = 0;
        // The function takes the block as non-const but only reads it.
        if (VerQueryValueW(const_cast<std::byte*>(block_.data()), // NOLINT
                           path, &value, &length) == FALSE) {
            return {};
        }
        return {static_cast<const std::byte*>(value), length};
    }

    [[nodiscard]] std::wstring String(std::wstring_view name) const
    {
        const std::wstring path = L"\\StringFileInfo\\041904B0\\" + std::wstring(name);
        const std::span<const std::byte> value = Value(path.c_str());
        // A string's length counts characters, its terminator among them.
        const auto* text = reinterpret_cast<const wchar_t*>(value.data()); // NOLINT
        return value.empty() ? std::wstring() : std::wstring(text);
    }

private:
    std::vector<std::byte> block_;
};

TEST_F(VersionInformation, IsInRussianAndUnicode)
{
    const std::span<const std::byte> translation = Value(L"\\VarFileInfo\\Translation");
    ASSERT_EQ(translation.size(), 4U);
    std::array<WORD, 2> languageAndCodePage{};
    std::memcpy(languageAndCodePage.data(), translation.data(), translation.size());
    EXPECT_EQ(languageAndCodePage, (std::array<WORD, 2>{0x0419, 1200}));
}

TEST_F(VersionInformation, NumbersAreTheProjectsVersion)
{
    const std::span<const std::byte> fixed = Value(L"\\");
    ASSERT_EQ(fixed.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO info{};
    std::memcpy(&info, fixed.data(), sizeof info);
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDU);
    const std::optional<ProjectVersion> version = ReadProjectVersion();
    ASSERT_TRUE(version) << "no project(... VERSION) in " << SEQUENCE_DEMO_CMAKELISTS;
    // Each number in 16 bits: major and minor, then patch and a build number of 0.
    const DWORD high = static_cast<DWORD>(version->major) << 16U | version->minor;
    const DWORD low = static_cast<DWORD>(version->patch) << 16U;
    EXPECT_EQ(info.dwFileVersionMS, high);
    EXPECT_EQ(info.dwFileVersionLS, low);
    EXPECT_EQ(info.dwProductVersionMS, high);
    EXPECT_EQ(info.dwProductVersionLS, low);
    constexpr DWORD kApplication = 1; // VFT_APP, which the header writes as 1L
    EXPECT_EQ(info.dwFileType, kApplication);
}

struct StringCase {
    const char* name;        // the string's key
    const wchar_t* expected; // null: the project's version
    friend std::ostream& operator<<(std::ostream& out, const StringCase& c)
    {
        return out << c.name;
    }
};

class VersionString : public VersionInformation,
                      public ::testing::WithParamInterface<StringCase> {};

TEST_P(VersionString, ReadsAsItShould)
{
    const std::string_view key = GetParam().name;
    std::wstring expected;
    if (GetParam().expected != nullptr) {
        expected = GetParam().expected;
    } else {
        const std::optional<ProjectVersion> version = ReadProjectVersion();
        ASSERT_TRUE(version) << "no project(... VERSION) in " << SEQUENCE_DEMO_CMAKELISTS;
        expected = version->text;
    }
    EXPECT_EQ(String(std::wstring(key.begin(), key.end())), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, VersionString,
    ::testing::Values(StringCase{"FileDescription",
                                 L"Алгоритмы remove_copy и replace_copy на русском предложении"},
                      StringCase{"FileVersion", nullptr}, StringCase{"ProductVersion", nullptr},
                      StringCase{"ProductName", L"sequence-demo"},
                      StringCase{"InternalName", L"sequence-demo"},
                      StringCase{"OriginalFilename", L"sequence-demo.exe"},
                      StringCase{"CompanyName", L"The sequence-demo authors"},
                      StringCase{"LegalCopyright",
                                 L"Copyright (c) 2026 The sequence-demo authors. MIT License."}),
    support::CaseName());

} // namespace
