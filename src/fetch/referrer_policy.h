#pragma once
// The Referer a desktop browser sends with a request, worked out from the address of the
// document that named the requested file and the policy in force for that document.
//
// The default policy is strict-origin-when-cross-origin: the whole address of the document
// (without its fragment and user name or password) to its own origin, only its origin ("scheme,
// host and port" with a trailing "/") to another origin, and nothing when the request would go
// from https to plain http. A document whose address is no http or https address sends none.
// An address of more than 4096 bytes is cut back to its origin, as the browser does.
#include <optional>
#include <string>
#include <string_view>

namespace qz {

enum class ReferrerPolicy {
  NoReferrer,
  NoReferrerWhenDowngrade,
  SameOrigin,
  Origin,
  StrictOrigin,
  OriginWhenCrossOrigin,
  StrictOriginWhenCrossOrigin,
  UnsafeUrl,
};

inline constexpr ReferrerPolicy kDefaultReferrerPolicy =
    ReferrerPolicy::StrictOriginWhenCrossOrigin;
inline constexpr std::size_t kMaxReferrerBytes = 4096;

// The policy one token names (ASCII case ignored, blanks around it dropped), the legacy
// values of <meta name="referrer"> included ("never", "always", "default",
// "origin-when-crossorigin"); nothing for an unknown or empty token.
std::optional<ReferrerPolicy> referrerPolicyNamed(std::string_view token);

// The Referer header value for a request of `target` named by `document`; empty: none is sent.
std::string referrerFor(const std::string& document, const std::string& target,
                        ReferrerPolicy policy = kDefaultReferrerPolicy);

// True when both addresses are http or https addresses with the same scheme, host and port
// (the scheme's own port written or not).
bool sameOrigin(const std::string& one, const std::string& other);

// True when both are http or https addresses of one site: the same scheme and the same
// registrable domain (an IP address or a one-label host is a site of its own). Without the
// list of public suffixes the registrable domain is taken as the last two labels, or three
// where the last is a country code and the one before a usual second level ("com.cn",
// "co.uk", "ne.jp"); the port does not count. Two hosts below another public suffix may be
// taken for one site; the cookie jar still sends each host only its own cookies.
bool sameSite(const std::string& one, const std::string& other);

}  // namespace qz
