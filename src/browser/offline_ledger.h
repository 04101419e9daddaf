#pragma once
// What one pass of the offline check saw of a page's loads, in bounded memory: each distinct
// address (the page itself excepted) is one small entry keyed by a hash of its text, and only
// the first few addresses are kept as text, for the report's listing. Past kMaxAddresses
// distinct addresses nothing more is tracked and the ledger says it is full; the check then
// stops early and says so.
//
// An address is loaded when the engine (or the preview server) reported it finished and
// nothing reported it failed; a failure is remembered with the first error text given for
// it. A local address with neither outcome by the end has not loaded either.
//
// Not thread-safe: the caller serialises the calls.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/offline_check.h"

namespace qz {

class OfflineLedger {
 public:
  static constexpr std::size_t kMaxAddresses = 1000;
  // Addresses kept as text: enough for the listing whichever of them fail.
  static constexpr std::size_t kMaxKeptAddresses = 200;

  enum class Kind : std::uint8_t { Local, Online };

  explicit OfflineLedger(std::string pageAddress, std::size_t maxAddresses = kMaxAddresses)
      : page_(std::move(pageAddress)), maxAddresses_(maxAddresses) {}

  void requested(const std::string& address, Kind kind);
  void finished(const std::string& address);
  void failed(const std::string& address, const std::string& error);

  bool full() const { return full_; }
  std::size_t distinctAddresses() const { return entries_.size(); }

  // Names why a local address did not load from the error given for it (empty when the
  // address never had an outcome).
  using CauseOf = std::function<std::string(const std::string& address, const std::string& error)>;
  OfflineReport report(const CauseOf& causeOf) const;

 private:
  enum Flag : std::uint8_t { kOnline = 1, kFinished = 2, kFailed = 4 };
  struct Failure {
    std::string address;
    std::string error;
  };

  // The entry of `address`, made when new; nullptr when it is the page or the ledger is full.
  std::uint8_t* entryFor(const std::string& address, Kind kind);

  std::string page_;
  std::size_t maxAddresses_;
  bool full_ = false;
  std::unordered_map<std::uint64_t, std::uint8_t> entries_;
  long onlineCount_ = 0;
  std::vector<std::string> online_;          // the first online addresses
  std::vector<std::string> keptLocal_;       // the first local addresses, in the order asked
  std::vector<Failure> failures_;            // the first failures, in the order reported
};

}  // namespace qz
