#include "platform/message_language.h"

#include <cstdlib>
#include <string_view>

namespace qz {

Language messageLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
  std::string_view locale;
  for (const char* candidate : {lcAll, lcMessages, lang}) {
    if (candidate && *candidate) {
      locale = candidate;
      break;
    }
  }
  // The language is what comes before a territory, codeset or modifier: "en" in "en_US.UTF-8".
  const std::string_view name = locale.substr(0, locale.find_first_of("_.@"));
  return name == "en" ? Language::English : Language::Chinese;
}

Language messageLanguage() {
  static const Language language = messageLanguage(
      std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  return language;
}

}  // namespace qz
