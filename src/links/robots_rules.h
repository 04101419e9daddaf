#pragma once
// A site's robots.txt, read the way well-behaved crawlers read it: the group for this
// program's name if there is one, else the group for "*"; within it the Allow or Disallow
// rule with the longest matching path decides, Allow winning a tie; "*" matches any run of
// bytes and a final "$" anchors the rule at the end of the path. No group, or no matching
// rule, allows. Pure text work.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The name a robots.txt group names this program by (compared without regard to case).
inline constexpr const char* kRobotsAgentName = "quenzil";
// The most of a robots.txt the capture reads; a longer one is read up to here.
inline constexpr std::size_t kMaxRobotsBytes = std::size_t{512} << 10;

class RobotsRules {
 public:
  // Everything allowed.
  RobotsRules() = default;
  // Nothing allowed: what a site whose robots.txt answers with a server error gets.
  static RobotsRules refusingAll();
  // At most kMaxRobotsBytes of `text` are read, and at most a bounded number of rules kept.
  static RobotsRules parse(std::string_view text, std::string_view agentName = kRobotsAgentName);

  // `pathAndQuery` is what follows the host: "/a/b?x=1" (empty counts as "/").
  bool allows(std::string_view pathAndQuery) const;

 private:
  struct Rule {
    std::string pattern;
    bool allow = false;
  };
  std::vector<Rule> rules_;
};

// The path and query of an absolute address ("/" when it has none), fragment dropped.
std::string pathAndQueryOf(const std::string& address);

}  // namespace qz
