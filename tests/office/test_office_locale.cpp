#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "office/office_locale.h"
#include "support/test_support.h"

namespace pravel {
namespace {

using Variables = std::map<std::string, std::optional<std::string>>;

const std::vector<std::string> kLocaleVariables = {"LC_ALL", "LC_CTYPE", "LANG", "LC_MESSAGES",
                                                   "LC_TIME"};

// Sets the locale variables of this process for the length of a case and restores them after.
class LocaleVariables {
  public:
    explicit LocaleVariables(const Variables& variables) {
        for (const std::string& name : kLocaleVariables) {
            m_set.push_back(std::make_unique<test::ScopedEnvironment>(
                name, variables.count(name) ? variables.at(name) : std::nullopt));
        }
    }

  private:
    std::vector<std::unique_ptr<test::ScopedEnvironment>> m_set;
};

// The locale variables of `environment`, unset ones left out.
Variables locale_entries(const boost::process::environment& environment) {
    Variables result;
    for (const auto& entry : environment) {
        const std::string name = entry.get_name();
        for (const std::string& wanted : kLocaleVariables) {
            if (name == wanted) result[name] = entry.to_string();
        }
    }
    return result;
}

TEST(OfficeLocaleTest, OnlyANonUtf8CharacterSetIsReplaced) {
#ifdef __APPLE__
    GTEST_SKIP() << "file names are UTF-8 on macOS whatever the locale";
#endif
    struct Case {
        Variables caller;
        bool utf8;
        Variables office;
    };
    const std::vector<Case> cases = {
        {{}, false, {{"LC_CTYPE", "C.UTF-8"}}},
        {{{"LANG", "C"}}, false, {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}},
        {{{"LANG", "C.UTF-8"}}, true, {{"LANG", "C.UTF-8"}}},
        {{{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, true, {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}},
        // LC_ALL overrides everything: it becomes each category, the character set UTF-8.
        {{{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}},
         false,
         {{"LANG", "C.UTF-8"},
          {"LC_CTYPE", "C.UTF-8"},
          {"LC_MESSAGES", "POSIX"},
          {"LC_TIME", "POSIX"}}},
        {{{"LC_ALL", "C.UTF-8"}}, true, {{"LC_ALL", "C.UTF-8"}}},
        // A locale that is not installed leaves the office in the C locale.
        {{{"LANG", "xx_NOWHERE.UTF-8"}},
         false,
         {{"LANG", "xx_NOWHERE.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const LocaleVariables set(cases[i].caller);
        EXPECT_EQ(caller_uses_utf8(), cases[i].utf8) << "case " << i;
        boost::process::environment environment = boost::this_process::environment();
        use_utf8_character_set(environment);
        EXPECT_EQ(locale_entries(environment), cases[i].office) << "case " << i;
    }
}

}  // namespace
}  // namespace pravel
