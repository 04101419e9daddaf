#pragma once
// The language of the programs' own messages: the window's texts, and quenzil-capture's usage,
// argument errors and what it says about its modules and the preview. Chinese unless the
// locale asks for English. Log lines and file names are the capture's and never change with it.
//
// The window's texts go through Qt's translations. quenzil-capture's few texts are pairs
// compiled into the program (Bilingual below) rather than a Qt translation: the program starts
// without Qt (a capture without the browser engine never loads it), and loading QtCore and ICU
// for a handful of lines would cost every run more than the lines are worth. Both decide the
// language by the same rule.
namespace qz {

enum class Language { Chinese, English };

// The locale that decides messages is the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty, as the C library takes it; English when it names English ("en", "en_GB.UTF-8",
// "en@quot"), Chinese for any other or none. Any argument may be null (unset).
Language messageLanguage(const char* lcAll, const char* lcMessages, const char* lang);

// The language of this process's environment, read once.
Language messageLanguage();

// One message of quenzil-capture in both languages.
struct Bilingual {
  const char* chinese;
  const char* english;
  const char* in(Language language) const {
    return language == Language::English ? english : chinese;
  }
};

}  // namespace qz
