#include "platform/profile.h"

#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace qz {
namespace {

struct Line {
  std::string text;    // without its line end
  std::string ending;  // "\r\n", "\n", "\r" or "" for a last line without one
};

// A line ends at CR LF, at a lone LF or at a lone CR, in the reader and the writer alike: a
// header seen by one must be seen by the other, or a write lands in the wrong section.
std::vector<Line> splitLines(const std::string& bytes) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back({bytes.substr(start), ""});
      break;
    }
    const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
    const std::size_t endingSize = crlf ? 2 : 1;
    lines.push_back({bytes.substr(start, end - start), bytes.substr(end, endingSize)});
    start = end + endingSize;
  }
  return lines;
}

// The line end for lines the writer adds: the file's own, CR LF when it has none.
std::string endingForNewLines(const std::vector<Line>& lines) {
  for (const char* ending : {"\r\n", "\n", "\r"})
    for (const Line& line : lines)
      if (line.ending == ending) return ending;
  return "\r\n";
}

// At most `limit` bytes, never ending inside a character: a multi-byte character that does
// not fit is left out whole.
std::string leftWholeCharacters(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = 0;
  for (std::size_t next; end < text.size() && (next = end + characterLength(text, end)) <= limit;)
    end = next;
  return std::string(text.substr(0, end));
}

std::string trimBlanks(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// The name of a "[section]" line, or false when the line is no section header.
bool sectionName(const std::string& line, std::string& name) {
  std::string trimmed = trimBlanks(line);
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
  name = trimBlanks(std::string_view(trimmed).substr(1, trimmed.size() - 2));
  return true;
}

// True when the line is "key=value" for this key; `value` gets the text after "=".
bool keyLine(const std::string& line, const std::string& key, std::string* value) {
  std::size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  if (!equalsIgnoringCase(trimBlanks(std::string_view(line).substr(0, equals)), key)) return false;
  if (value) *value = trimBlanks(std::string_view(line).substr(equals + 1));
  return true;
}

std::string oneLine(const std::string& value) {
  std::string result = value;
  for (char& c : result)
    if (c == '\r' || c == '\n') c = ' ';
  return result;
}

// A section or key name the reader finds again after a write: one line, no blanks around it
// (the reader trims them), and for a key no "=" (the first one ends the key) and not empty.
bool readableName(const std::string& name, bool isKey) {
  if (name.find_first_of("\r\n") != std::string::npos || trimBlanks(name) != name) return false;
  return !isKey || (!name.empty() && name.find('=') == std::string::npos);
}

}  // namespace

std::string readProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& fallback) {
  std::string bytes;
  if (!readWholeFile(file, bytes)) return leftWholeCharacters(fallback, kProfileValueLimit);
  return readProfileStringIn(bytes, section, key, fallback);
}

std::string readProfileStringIn(const std::string& bytes, const std::string& section,
                                const std::string& key, const std::string& fallback) {
  bool inSection = false;
  for (const Line& line : splitLines(bytes)) {
    std::string name;
    if (sectionName(line.text, name)) {
      inSection = equalsIgnoringCase(name, section);
      continue;
    }
    std::string value;
    if (inSection && keyLine(line.text, key, &value))
      return leftWholeCharacters(value, kProfileValueLimit);
  }
  return leftWholeCharacters(fallback, kProfileValueLimit);
}

bool writeProfileString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value) {
  if (!readableName(section, false) || !readableName(key, true)) return false;
  std::string bytes;
  // A file that exists but cannot be read is left alone: writing it from nothing would
  // drop every other key it holds.
  if (!readWholeFile(file, bytes) && pathExists(file)) return false;
  std::vector<Line> lines = splitLines(bytes);
  const std::string newLine = key + "=" + oneLine(value);
  const std::string ending = endingForNewLines(lines);

  bool inSection = false;
  std::size_t insertAt = lines.size();
  bool sectionFound = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (sectionName(lines[i].text, name)) {
      if (inSection) break;  // end of our section: insert before the next one
      inSection = equalsIgnoringCase(name, section);
      if (inSection) {
        sectionFound = true;
        insertAt = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    if (keyLine(lines[i].text, key, nullptr)) {
      lines[i].text = newLine;
      insertAt = std::string::npos;
      break;
    }
    if (!trimBlanks(lines[i].text).empty()) insertAt = i + 1;
  }

  if (insertAt != std::string::npos) {
    // Only a line that gets a successor needs a line end; a last line elsewhere keeps its bytes.
    const bool appendsAtEnd = insertAt == lines.size();
    if (appendsAtEnd && !lines.empty() && lines.back().ending.empty()) lines.back().ending = ending;
    if (!sectionFound) {
      lines.push_back({"[" + section + "]", ending});
      insertAt = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{newLine, ending});
  }

  std::string result;
  for (const Line& line : lines) result += line.text + line.ending;
  return writeFileAtomically(file, result);
}

}  // namespace qz
