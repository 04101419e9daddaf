// Which language the programs' own messages take from the locale.
#include <gtest/gtest.h>

#include "platform/message_language.h"

namespace qz {
namespace {

TEST(MessageLanguage, EnglishOnlyWhenTheLocaleThatDecidesMessagesNamesEnglish) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Language::Chinese},  // nothing set: the default
      {nullptr, nullptr, "C.UTF-8", Language::Chinese},
      {nullptr, nullptr, "POSIX", Language::Chinese},
      {nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
      {nullptr, nullptr, "de_DE.UTF-8", Language::Chinese},
      {nullptr, nullptr, "en_US.UTF-8", Language::English},
      {nullptr, nullptr, "en_GB", Language::English},
      {nullptr, nullptr, "en", Language::English},
      {nullptr, nullptr, "en@quot", Language::English},
      // A language that merely starts with the letters "en" is not English.
      {nullptr, nullptr, "eng_XX", Language::Chinese},
      // LC_ALL decides over the others, LC_MESSAGES over LANG; an empty one is as unset.
      {"zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::Chinese},
      {"en_US.UTF-8", nullptr, "zh_CN.UTF-8", Language::English},
      {nullptr, "en_US.UTF-8", "zh_CN.UTF-8", Language::English},
      {nullptr, "C", "en_US.UTF-8", Language::Chinese},
      {"", "", "en_US.UTF-8", Language::English},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") +
                 " " + (c.lang ? c.lang : "-"));
    EXPECT_EQ(messageLanguage(c.lcAll, c.lcMessages, c.lang), c.expected);
  }
}

}  // namespace
}  // namespace qz
