/*
 * Turns a robots.txt text into the Allow and Disallow patterns for one agent and answers whether
 * they let a path be fetched. parse caps the text and merges every group whose User-agent line
 * names the agent. It falls back to the "*" group only when those groups held no Allow or Disallow
 * line. allows picks the longest matching pattern, and Allow wins a tie.
 */
#include "links/robots_rules.h"

#include "links/byte_scan.h"
#include "platform/text.h"

namespace qz {
namespace {

// A hostile file cannot make the check of each address slow: the rules kept are bounded.
constexpr std::size_t kMaxRules = 4096;

std::string_view trimmed(std::string_view text) {
  std::size_t begin = skipWhiteSpace(text, 0);
  std::size_t end = text.size();
  while (end > begin && kWhiteSpace.has(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

struct Line {
  std::string field;  // small letters
  std::string_view value;
};

bool readLine(std::string_view raw, Line& line) {
  // A '#' starts a comment. Lines left without a ':', blank ones included, are skipped and do not
  // end a group.
  raw = raw.substr(0, raw.find('#'));
  const std::size_t colon = raw.find(':');
  if (colon == std::string_view::npos) return false;
  line.field = asciiLower(trimmed(raw.substr(0, colon)));
  line.value = trimmed(raw.substr(colon + 1));
  return true;
}

// Whether `pattern` matches the start of `path`: "*" any run of bytes, a final "$" the end.
// Iterative, with one remembered "*", so the cost stays within pattern times path.
bool matches(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  std::size_t p = 0, s = 0, starP = std::string_view::npos, starS = 0;
  for (;;) {
    // Reaching the pattern's end is enough unless it was anchored, so "/private" also matches
    // "/private/x".
    if (p == pattern.size() && (!anchored || s == path.size())) return true;
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starS = s;
    } else if (p < pattern.size() && s < path.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (starP != std::string_view::npos && starS < path.size()) {
      p = starP + 1;
      s = ++starS;
    } else {
      return false;
    }
  }
}

// The lines of the groups whose User-agent lines name `agent` ("*" for the wildcard group).
std::vector<std::pair<bool, std::string>> groupRules(std::string_view text, std::string_view agent,
                                                     bool& found) {
  std::vector<std::pair<bool, std::string>> rules;
  found = false;
  bool inAgentLines = false;  // the last lines read were User-agent lines
  bool groupIsOurs = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    Line line;
    if (readLine(text.substr(start, end - start), line)) {
      if (line.field == "user-agent") {
        // A User-agent line after other lines starts a new group; consecutive ones share the group
        // that follows.
        if (!inAgentLines) groupIsOurs = false;
        inAgentLines = true;
        const std::string name = asciiLower(line.value);
        if (name == agent) groupIsOurs = true;
      } else {
        inAgentLines = false;
        const bool allow = line.field == "allow";
        if ((allow || line.field == "disallow") && groupIsOurs) {
          // This is set even for an empty Disallow, so a group that names the agent that way still
          // keeps parse from falling back to "*".
          found = true;
          // An empty Disallow allows everything: it is no rule.
          if (!line.value.empty() && rules.size() < kMaxRules)
            rules.emplace_back(allow, std::string(line.value));
        }
      }
    }
    start = end + 1;
  }
  return rules;
}

}  // namespace

RobotsRules RobotsRules::refusingAll() {
  RobotsRules rules;
  // This rule disallows every path that starts with '/', which is every result of pathAndQueryOf.
  rules.rules_.push_back({"/", false});
  return rules;
}

RobotsRules RobotsRules::parse(std::string_view text, std::string_view agentName) {
  text = text.substr(0, kMaxRobotsBytes);
  RobotsRules robots;
  bool ours = false;
  auto rules = groupRules(text, asciiLower(agentName), ours);
  if (!ours) rules = groupRules(text, "*", ours);
  for (auto& [allow, pattern] : rules) robots.rules_.push_back({std::move(pattern), allow});
  return robots;
}

bool RobotsRules::allows(std::string_view pathAndQuery) const {
  if (pathAndQuery.empty()) pathAndQuery = "/";
  std::size_t best = 0;
  bool allowed = true;
  for (const Rule& rule : rules_) {
    if (!matches(rule.pattern, pathAndQuery)) continue;
    const std::size_t length = rule.pattern.size();
    // Longer patterns win: with Disallow "/a" and Allow "/a/b", "/a/b/c" matches both and the
    // 4-byte Allow decides. The length counts '*' and '$'.
    if (length > best) {
      allowed = rule.allow;
      best = length;
    } else if (length == best && rule.allow) {
      allowed = true;
    }
  }
  return allowed;
}

std::string pathAndQueryOf(const std::string& address) {
  const std::string withoutFragment = address.substr(0, address.find('#'));
  const std::size_t marker = withoutFragment.find("://");
  const std::size_t hostStart = marker == std::string::npos ? 0 : marker + 3;
  const std::size_t pathStart = withoutFragment.find_first_of("/?", hostStart);
  if (pathStart == std::string::npos) return "/";
  if (withoutFragment[pathStart] == '?') return "/" + withoutFragment.substr(pathStart);
  return withoutFragment.substr(pathStart);
}

}  // namespace qz
