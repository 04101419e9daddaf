/*
 * Implements both interceptor policies and a locked front for the quiet rule. Each engine call
 * turns the address into its recorded form before taking the one mutex. It then either records and
 * awaits web requests, or applies the offline policy and hands each outcome to the local-request
 * handler. Page notifications and queries take the same mutex and stamp their events with the
 * steady clock's now. restartRecording replaces the record and the quiet rule whole, while
 * stopRecording only ends additions.
 */
#include "browser/request_recorder.h"

#include "browser/local_file_rules.h"

namespace qz {
namespace {

using Clock = QuietRule::Clock;

bool isWebScheme(const QString& scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Schemes whose content never leaves the engine.
bool staysLocal(const QString& scheme) {
  return scheme == QLatin1String("file") || scheme == QLatin1String("data") ||
         scheme == QLatin1String("blob") || scheme == QLatin1String("about");
}

bool isPageNavigation(const QWebEngineUrlRequestInfo& info) {
  const auto type = info.resourceType();
  return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
         type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame;
}

}  // namespace

QUrl originOf(const QUrl& address) {
  // Only scheme, host and port remain, so two addresses on the same server and port compare equal
  // whatever their paths.
  return address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                          QUrl::RemoveUserInfo);
}

std::string recordedForm(const QUrl& address) {
  // Intercepted and finished addresses both pass through here, so a resource that differs only by
  // its fragment still ends the request awaited under that key.
  return address.toString(QUrl::FullyEncoded | QUrl::RemoveFragment).toStdString();
}

void AddressRecord::add(const std::string& address) {
  // Over-long addresses and any address after the ten-thousandth are dropped silently; a repeat
  // keeps only its first position.
  if (address.size() > kMaxAddressBytes || addresses_.size() >= kMaxAddresses) return;
  if (seen_.insert(address).second) addresses_.push_back(address);
}

RequestRecorder::RequestRecorder(Policy policy, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), policy_(policy) {}

void RequestRecorder::interceptRequest(QWebEngineUrlRequestInfo& info) {
  // Converted before the lock, so the string work is not done while other threads wait.
  const std::string address = recordedForm(info.requestUrl());
  std::lock_guard lock(mutex_);
  if (policy_ == Policy::RecordWebRequests)
    recordWebRequest(info, address);
  else
    applyLocalPolicy(info, address);
}

void RequestRecorder::recordWebRequest(QWebEngineUrlRequestInfo& info,
                                       const std::string& address) {
  const auto now = Clock::now();
  // Navigation and non-web schemes are neither recorded nor awaited, but still restart the quiet
  // period.
  if (isPageNavigation(info) || !isWebScheme(info.requestUrl().scheme())) {
    quietRule_.activity(now);
    return;
  }
  // A blocked request has ended at once, so it is only activity, never awaited.
  if (overWebLimit(address)) {
    info.block(true);
    quietRule_.activity(now);
    return;
  }
  quietRule_.requestStarted(address, now);
  // After stopRecording the request is still awaited, so the quiet rule keeps working, but the
  // record no longer grows.
  if (recording_) web_.add(address);
}

void RequestRecorder::applyLocalPolicy(QWebEngineUrlRequestInfo& info,
                                       const std::string& address) {
  const auto now = Clock::now();
  quietRule_.activity(now);
  // closed_ latches: once the deadline has passed, or the handler has refused more, every later
  // request is blocked without a call.
  if (now >= deadline_) closed_ = true;
  if (closed_) {
    info.block(true);
    return;
  }
  const QUrl& url = info.requestUrl();
  const QString scheme = url.scheme();
  // An empty allowed origin (allowOrigin never called) lets no web request through.
  const bool toAllowedOrigin = !allowedOrigin_.isEmpty() && isWebScheme(scheme) &&
                               originOf(url) == allowedOrigin_;
  Fate fate = toAllowedOrigin || staysLocal(scheme) ? Fate::LetThrough : Fate::Network;
  // The file rules only narrow a let-through file request: NeverAsked blocks without a call to the
  // handler, Refused blocks and is handed as RefusedLocally, Allowed loads.
  if (fate == Fate::LetThrough && localFileRules_ && url.isLocalFile()) {
    const LocalFileRule rule =
        localFileRule(info.resourceType(), corsModeAddresses_.contains(address));
    if (rule != LocalFileRule::Allowed) info.block(true);
    if (rule == LocalFileRule::NeverAsked) return;
    if (rule == LocalFileRule::Refused) fate = Fate::RefusedLocally;
  }
  if (fate == Fate::Network) info.block(true);
  // data:, blob: and about: requests that were let through are not handed; blocked and refused
  // ones always are.
  const bool handed = fate != Fate::LetThrough || toAllowedOrigin || url.isLocalFile();
  // The page's own navigation is no material of it, unless it leads to the network.
  if (handed && recording_ && onLocalRequest_ &&
      (fate == Fate::Network || !isPageNavigation(info)))
    closed_ = !onLocalRequest_(address, fate);
}

// Counts each distinct address once; true for a new one past the limit.
bool RequestRecorder::overWebLimit(const std::string& address) {
  // Example with most = 2: a and b are admitted, a repeat of a passes, c is blocked and sets the
  // flag, which stays set.
  if (mostWebAddresses_ == 0 || webAsked_.contains(address)) return false;
  if (webAsked_.size() >= mostWebAddresses_) return webLimitReached_ = true;
  webAsked_.insert(address);
  return false;
}

void RequestRecorder::limitWebRequests(std::size_t most) {
  std::lock_guard lock(mutex_);
  mostWebAddresses_ = most;
}

bool RequestRecorder::webLimitReached() {
  std::lock_guard lock(mutex_);
  return webLimitReached_;
}

void RequestRecorder::applyLocalFileRules(std::unordered_set<std::string> corsModeAddresses) {
  std::lock_guard lock(mutex_);
  localFileRules_ = true;
  corsModeAddresses_ = std::move(corsModeAddresses);
}

void RequestRecorder::allowOrigin(const QUrl& origin) {
  std::lock_guard lock(mutex_);
  allowedOrigin_ = originOf(origin);
}

void RequestRecorder::setLocalRequestHandler(LocalRequestHandler handler,
                                             Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  onLocalRequest_ = std::move(handler);
  deadline_ = deadline;
}

void RequestRecorder::documentLoading() {
  std::lock_guard lock(mutex_);
  quietRule_.documentLoading(Clock::now());
}

void RequestRecorder::documentComplete() {
  std::lock_guard lock(mutex_);
  quietRule_.documentComplete(Clock::now());
}

void RequestRecorder::resourceFinished(const QUrl& address) {
  const std::string key = recordedForm(address);
  std::lock_guard lock(mutex_);
  quietRule_.requestEnded(key, Clock::now());
}

void RequestRecorder::activity() {
  std::lock_guard lock(mutex_);
  quietRule_.activity(Clock::now());
}

bool RequestRecorder::quiet() {
  std::lock_guard lock(mutex_);
  return quietRule_.quiet(Clock::now());
}

std::vector<std::string> RequestRecorder::awaitedAddresses() {
  std::lock_guard lock(mutex_);
  return quietRule_.awaitedAddresses();
}

void RequestRecorder::answeredElsewhere(const std::string& address) {
  std::lock_guard lock(mutex_);
  quietRule_.requestEnded(address, Clock::now());
}

bool RequestRecorder::quietIfIdle() {
  std::lock_guard lock(mutex_);
  return quietRule_.quietIfIdle(Clock::now());
}

void RequestRecorder::stopRecording() {
  std::lock_guard lock(mutex_);
  recording_ = false;
}

void RequestRecorder::restartRecording() {
  std::lock_guard lock(mutex_);
  // Fresh objects also clear the seen set and the complete and overwhelmed marks, so the new
  // document counts as not complete until it reports so.
  recording_ = true;
  web_ = AddressRecord{};
  quietRule_ = QuietRule{};
}

std::vector<std::string> RequestRecorder::requestedAddresses() {
  std::lock_guard lock(mutex_);
  return web_.addresses();
}

}  // namespace qz
