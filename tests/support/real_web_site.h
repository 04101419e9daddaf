#pragma once
// The fixture site tests/fixtures/real-web served as a site that checks who is asking: handlers
// in front of its files refuse (403) a request without the cookie, the Referer or the Accept a
// desktop browser would send for it (the folder's README.txt lists the rules). The material on
// another origin is served by a second server on another port of 127.0.0.1.
//
// Every refusal is recorded with its reason, so a failing test says what was missing; a
// request whose Accept is not a browser's for its kind is recorded as well.
#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

#include "address/address_tools.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fixture_server.h"

namespace qz::test {

class RealWebSite {
 public:
  static constexpr const char* kSessionCookie = "session=s3cr3t";
  static constexpr const char* kMemberCookie = "member=yes";

  // Who must be the Referer of the picture the stylesheet names: the stylesheet itself, as a
  // browser sends; or any address of the site, as a hotlink check accepts (for a capture that
  // cannot know which file named a request its browser engine made).
  enum class StylesheetPicture { RefersToTheStylesheet, RefersToTheSite };

  explicit RealWebSite(StylesheetPicture picture = StylesheetPicture::RefersToTheStylesheet) {
    guard(site_, "/index.html", Kind::Document, [](const httplib::Request&) { return std::string(); },
          "session=s3cr3t; Path=/; HttpOnly; SameSite=Lax");
    guard(site_, "/style.css", Kind::Stylesheet, [this](const httplib::Request& request) {
      return needs(request, kSessionCookie, url("/index.html"));
    });
    guard(site_, "/pics/bg.png", Kind::Image, [this, picture](const httplib::Request& request) {
      if (picture == StylesheetPicture::RefersToTheStylesheet)
        return needs(request, kSessionCookie, url("/style.css"));
      if (!hasCookie(request, kSessionCookie)) return "no cookie " + std::string(kSessionCookie);
      return sameSiteReferrer(request);
    });
    guard(site_, "/pics/hot.png", Kind::Image,
          [this](const httplib::Request& request) { return sameSiteReferrer(request); });
    guard(other_, "/cross.png", Kind::Image, [this](const httplib::Request& request) {
      const std::string referrer = request.get_header_value("Referer");
      return referrer == site_.baseUrl() + "/" ? std::string()
                                               : "the Referer is not the origin alone: " + referrer;
    });
    guard(site_, "/quiet.html", Kind::Document, [](const httplib::Request&) { return std::string(); });
    guard(site_, "/pics/quiet.png", Kind::Image, [](const httplib::Request& request) {
      return request.has_header("Referer")
                 ? "a Referer came: " + request.get_header_value("Referer")
                 : std::string();
    });
    guard(site_, "/login.html", Kind::Document, [](const httplib::Request&) { return std::string(); },
          "member=yes; Path=/");
    guard(site_, "/members.html", Kind::Document, [](const httplib::Request& request) {
      return hasCookie(request, kMemberCookie) ? std::string() : "no cookie " + std::string(kMemberCookie);
    });
    guard(site_, "/account.html", Kind::Document, [](const httplib::Request& request) {
      return hasCookie(request, kMemberCookie) ? std::string() : "no cookie " + std::string(kMemberCookie);
    });
    guard(site_, "/pics/member.png", Kind::Image, [this](const httplib::Request& request) {
      return needs(request, kMemberCookie, url("/members.html"));
    });
  }

  std::string url(const std::string& path) const { return site_.baseUrl() + path; }
  FixtureServer& site() { return site_; }
  FixtureServer& other() { return other_; }
  int sitePort() const { return site_.port(); }
  int otherPort() const { return other_.port(); }

  // "capture path: Accept …" (or "engine …") of every request whose Accept is not what a browser sends for its kind.
  // Recorded, not refused: sites seldom refuse for it, and a peer that sends "*/*" is measured
  // on the same rules as the capture.
  std::vector<std::string> acceptProblems() const {
    std::lock_guard lock(mutex_);
    return acceptProblems_;
  }

  // "capture path: reason" (or "engine path: reason") of every request refused so far.
  std::vector<std::string> refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
  }

 private:
  enum class Kind { Document, Stylesheet, Image };
  using Check = std::function<std::string(const httplib::Request&)>;

  // What a browser's Accept for the kind starts with; the rest of it differs between versions.
  static std::string acceptProblem(const httplib::Request& request, Kind kind) {
    const std::string accept = request.get_header_value("Accept");
    const char* expected = kind == Kind::Document     ? "text/html,"
                           : kind == Kind::Stylesheet ? "text/css,"
                                                      : "image/";
    return accept.rfind(expected, 0) == 0 ? std::string() : "Accept " + accept;
  }

  // The capture's own requests carry the form content type it has always sent; a browser
  // engine's GET carries none.
  static std::string whoAsks(const httplib::Request& request) {
    return request.get_header_value("Content-Type") == "application/x-www-form-urlencoded"
               ? "capture "
               : "engine ";
  }

  std::string sameSiteReferrer(const httplib::Request& request) const {
    const std::string referrer = request.get_header_value("Referer");
    return referrer.rfind(site_.baseUrl() + "/", 0) == 0 ? std::string()
                                                         : "no Referer of the site: " + referrer;
  }

  static bool hasCookie(const httplib::Request& request, const std::string& cookie) {
    for (const std::string& piece : splitText(request.get_header_value("Cookie"), ";"))
      if (trimBlanks(piece) == cookie) return true;
    return false;
  }

  static std::string needs(const httplib::Request& request, const std::string& cookie,
                           const std::string& referrer) {
    if (!hasCookie(request, cookie))
      return "no cookie " + cookie + " in: " + request.get_header_value("Cookie");
    const std::string sent = request.get_header_value("Referer");
    return sent == referrer ? std::string() : "Referer " + sent + " instead of " + referrer;
  }

  void guard(FixtureServer& server, const std::string& path, Kind kind, Check check,
             const std::string& setCookie = {}) {
    server.serveHandler(path, [this, path, kind, check, setCookie](
                                  const httplib::Request& request, httplib::Response& response) {
      const std::string acceptWrong = acceptProblem(request, kind);
      if (!acceptWrong.empty()) {
        std::lock_guard lock(mutex_);
        acceptProblems_.push_back(whoAsks(request) + path + ": " + acceptWrong);
      }
      const std::string problem = check(request);
      if (!problem.empty()) {
        {
          std::lock_guard lock(mutex_);
          refusals_.push_back(whoAsks(request) + path + ": " + problem);
        }
        response.status = 403;
        response.set_content("refused", "text/plain");
        return;
      }
      std::string body = readWholeFile(fixturePath("real-web" + path));
      body = replaceText(body, "{{OTHER_PORT}}", std::to_string(other_.port()));
      if (!setCookie.empty()) response.set_header("Set-Cookie", setCookie);
      const bool isPicture = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
      response.set_content(body, kind == Kind::Stylesheet ? "text/css"
                                 : isPicture              ? "image/png"
                                                          : "text/html");
    });
  }

  FixtureServer site_{"real-web"};
  FixtureServer other_;
  mutable std::mutex mutex_;
  std::vector<std::string> refusals_;
  std::vector<std::string> acceptProblems_;
};

}  // namespace qz::test
