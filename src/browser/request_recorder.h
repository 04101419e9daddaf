#pragma once
// Every request a hidden page's engine makes passes through the request interceptor of the
// page's own profile. The recorder notes each one (in order, each address once, within
// bounds), applies the page's policy, and feeds the quiet rule that decides when the page has
// settled.
//
// Two policies:
// - RecordWebRequests (preprocessing): nothing is blocked; the http and https requests of the
//   page's resources are recorded, each awaited until the page reports it finished. The page's
//   own navigation is not recorded (the capture fetches and saves the page itself) and not
//   awaited (the completed document covers it).
// - BlockNetwork (offline check): file requests, and those to the one allowed origin (the
//   local preview) when there is one, load; every other request that could reach the network
//   is blocked. Both are handed to the local-request handler, which keeps its own bounded
//   record. data:, blob: and about: stay local and are let through unhanded. Nothing is
//   awaited: a file comes from the disk and a blocked request has ended.
//
// The interceptor may be called on a thread of the engine; the page's notifications and the
// queries come from the GUI thread, the capture thread reads the recorded addresses. One mutex
// guards all of it.
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "browser/quiet_rule.h"
#include "capture/document_collection.h"

namespace qz {

// An ordered list of distinct addresses that stops growing at its bound; an address longer
// than the bound on its bytes is never recorded.
class AddressRecord {
 public:
  static constexpr std::size_t kMaxAddresses = 10000;
  static constexpr std::size_t kMaxAddressBytes = 4096;

  void add(const std::string& address);
  const std::vector<std::string>& addresses() const { return addresses_; }

 private:
  std::vector<std::string> addresses_;
  std::unordered_set<std::string> seen_;
};

class RequestRecorder : public QWebEngineUrlRequestInterceptor, public RequestSource {
  Q_OBJECT

 public:
  using Clock = QuietRule::Clock;
  enum class Policy { RecordWebRequests, BlockNetwork };

  explicit RequestRecorder(Policy policy, QObject* parent = nullptr);

  // The engine's call for each request (any thread).
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // What the page reports (GUI thread).
  void documentLoading();
  void documentComplete();
  void resourceFinished(const QUrl& address);
  void activity();
  // See QuietRule::quiet and quietIfIdle.
  bool quiet();
  bool quietIfIdle();
  // The addresses of requests whose end is still awaited (any thread).
  std::vector<std::string> awaitedAddresses();
  // The server has answered a request for `address` made elsewhere (the capture's own): the
  // page's requests for it count as ended now (any thread). The page reports no end for what
  // its workers request, which would otherwise be awaited until the rule gives up on it.
  void answeredElsewhere(const std::string& address);

  // From now on nothing more is recorded (the capture has started); the quiet rule goes on.
  void stopRecording();
  // Before the page loads another document: the record and the quiet rule start empty, and
  // recording is on again.
  void restartRecording();

  // RecordWebRequests: the recorded http and https addresses.
  std::vector<std::string> requestedAddresses() override;
  // RecordWebRequests: once `most` distinct web addresses were asked for, a request for any
  // other is blocked and webLimitReached() holds; a page of endless references then costs the
  // engine no more than a bounded load (the report's live load; preprocessing sets none).
  void limitWebRequests(std::size_t most);
  bool webLimitReached();

  // BlockNetwork: requests to this origin ("http://127.0.0.1:PORT") are let through.
  void allowOrigin(const QUrl& origin);
  // BlockNetwork: local files are asked for by the rules a desktop browser applies to a page
  // opened from disk (local_file_rules.h); `corsModeAddresses` are the page's own.
  void applyLocalFileRules(std::unordered_set<std::string> corsModeAddresses);
  // BlockNetwork: called (under the recorder's lock, on the engine's calling thread) with
  // each request let through, blocked as network, or refused by the local file rules, the
  // page's own navigation excepted, until recording stops. A request a browser would never
  // make (a worker of a local page) is refused without a call.
  // The handler returns false when it will take no more; from then on, and from `deadline`
  // on, every request is blocked unhanded, so that a page that keeps asking costs the engine
  // as little as possible until the caller ends it.
  enum class Fate { LetThrough, Network, RefusedLocally };
  using LocalRequestHandler = std::function<bool(const std::string& address, Fate fate)>;
  void setLocalRequestHandler(LocalRequestHandler handler, Clock::time_point deadline);

 private:
  void recordWebRequest(QWebEngineUrlRequestInfo& info, const std::string& address);
  bool overWebLimit(const std::string& address);
  void applyLocalPolicy(QWebEngineUrlRequestInfo& info, const std::string& address);

  const Policy policy_;
  mutable std::mutex mutex_;
  QuietRule quietRule_;
  bool recording_ = true;
  AddressRecord web_;
  std::size_t mostWebAddresses_ = 0;  // 0: no limit
  std::unordered_set<std::string> webAsked_;
  bool webLimitReached_ = false;
  QUrl allowedOrigin_;
  bool localFileRules_ = false;
  std::unordered_set<std::string> corsModeAddresses_;
  LocalRequestHandler onLocalRequest_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool closed_ = false;
};

// The address as recorded and as matched against finished resources: fully encoded, without
// its fragment (never sent to a server).
std::string recordedForm(const QUrl& address);
// "scheme://host:port" of an address.
QUrl originOf(const QUrl& address);

}  // namespace qz
