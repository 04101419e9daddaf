#pragma once
// A small INI profile layer: "[section]" headers and "key=value" lines.
//
// Section and key names compare without regard to ASCII case. A line ends at CR LF, LF or a
// lone CR. A read returns at most kProfileValueLimit bytes, cut after the last whole UTF-8
// character that fits. A write replaces only the line of its own key (or adds one, and the
// section when missing) and keeps every other byte of the file; added lines take the file's
// own line end. It goes through a temporary file renamed into place, so an interrupted write
// never damages the file.
#include <cstddef>
#include <string>

namespace qz {

inline constexpr std::size_t kProfileValueLimit = 10239;

// The value, or `fallback` when the file, the section or the key is missing.
std::string readProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& fallback = {});
// The same, from the bytes of a file already read (empty for a missing file), for a reader of
// many keys that reads the file once.
std::string readProfileStringIn(const std::string& bytes, const std::string& section,
                                const std::string& key, const std::string& fallback = {});

// False when the file could not be written, and for a name a read could not find again (a
// line break or surrounding blanks in either; an empty key or one holding "="). Line breaks in
// `value` are stored as blanks, since a value is one line.
bool writeProfileString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value);

}  // namespace qz
