// SPDX-License-Identifier: MIT
#include "platform/posix/encoding.h"
#include "support/case_name.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

using platform::posix::CharacterSet;
using Kind = CharacterSet::Kind;

// The locale's variables as a test sets them, put back as they were when it goes.
class LocaleVariables {
public:
    LocaleVariables()
    {
        for (auto& [name, value] : saved_) {
            const char* now = std::getenv(name); // NOLINT(concurrency-mt-unsafe): one thread
            value = now != nullptr ? std::optional<std::string>(now) : std::nullopt;
        }
    }
    LocaleVariables(const LocaleVariables&) = delete;
    LocaleVariables& operator=(const LocaleVariables&) = delete;
    LocaleVariables(LocaleVariables&&) = delete;
    LocaleVariables& operator=(LocaleVariables&&) = delete;
    ~LocaleVariables()
    {
        for (const auto& [name, value] : saved_) {
            Set(name, value);
        }
    }

    // Sets the variable `name` to `value`, or unsets it where there is none.
    static void Set(const char* name, const std::optional<std::string>& value)
    {
        if (value) {
            setenv(name, value->c_str(), 1); // NOLINT(concurrency-mt-unsafe): one thread
        } else {
            unsetenv(name); // NOLINT(concurrency-mt-unsafe): one thread
        }
    }

private:
    std::array<std::pair<const char*, std::optional<std::string>>, 3> saved_{
        {{"LC_ALL", {}}, {"LC_CTYPE", {}}, {"LANG", {}}}};
};

struct NameCase {
    const char* name;
    std::optional<std::string> all; // LC_ALL, unset where nothing
    std::optional<std::string> ctype;
    std::optional<std::string> lang;
    CharacterSet expected;
    friend std::ostream& operator<<(std::ostream& out, const NameCase& c)
    {
        return out << c.name;
    }
};

class LocaleCharacterSet : public ::testing::TestWithParam<NameCase> {
    LocaleVariables variables_;
};

TEST_P(LocaleCharacterSet, IsTheCodesetOfTheFirstVariableSet)
{
    LocaleVariables::Set("LC_ALL", GetParam().all);
    LocaleVariables::Set("LC_CTYPE", GetParam().ctype);
    LocaleVariables::Set("LANG", GetParam().lang);
    EXPECT_EQ(platform::posix::LocaleCharacterSet(), GetParam().expected);
}

CharacterSet Utf8()
{
    return {Kind::kUtf8, "UTF-8"};
}
CharacterSet None()
{
    return {Kind::kNone, ""};
}
CharacterSet CodePage866()
{
    return {Kind::kCodePage866, "CP866"};
}

// None of these locales need be installed: the name is what tells, as it tells the terminal.
INSTANTIATE_TEST_SUITE_P(
    Names, LocaleCharacterSet,
    ::testing::Values(NameCase{"NoneSet", {}, {}, {}, None()}, NameCase{"C", {}, {}, "C", None()},
                      NameCase{"Posix", {}, {}, "POSIX", None()},
                      NameCase{"CUtf8", {}, {}, "C.UTF-8", Utf8()},
                      NameCase{"Utf8SpeltAsGlibcDoes", {}, {}, "ru_RU.utf8", Utf8()},
                      NameCase{"Utf8WithUnderscore", {}, {}, "ru_RU.UTF_8", Utf8()},
                      NameCase{"Utf8WithModifier", {}, {}, "sr_RS.UTF-8@latin", Utf8()},
                      NameCase{"Koi8R", {}, {}, "ru_RU.KOI8-R", {Kind::kOther, "KOI8-R"}},
                      NameCase{
                          "Koi8RWithModifier", {}, {}, "ru_RU.koi8r@x", {Kind::kOther, "koi8r"}},
                      NameCase{"Cp1251", {}, {}, "ru_RU.CP1251", {Kind::kOther, "CP1251"}},
                      NameCase{"Cp866", {}, {}, "ru_RU.CP866", CodePage866()},
                      NameCase{"Ibm866", {}, {}, "ru_RU.IBM866", CodePage866()},
                      NameCase{"Ibm866WithADash", {}, {}, "ru_RU.ibm-866", CodePage866()},
                      // A name without a codeset says nothing of its set.
                      NameCase{"NoCodeset", {}, {}, "ru_RU", {Kind::kOther, ""}},
                      // LC_ALL before LC_CTYPE before LANG, and an empty one passed over.
                      NameCase{"LcAllFirst", "C.UTF-8", "ru_RU.KOI8-R", "ru_RU.CP866", Utf8()},
                      NameCase{"LcCtypeBeforeLang", {}, "C.UTF-8", "ru_RU.KOI8-R", Utf8()},
                      NameCase{"EmptyLcAllPassedOver", "", "ru_RU.CP866", "C.UTF-8", CodePage866()},
                      NameCase{"EmptyLcCtypePassedOver", {}, "", "ru_RU.CP866", CodePage866()},
                      NameCase{"AllEmpty", "", "", "", None()}),
    support::CaseName());

} // namespace
