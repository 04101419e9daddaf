#pragma once
// The one place a capture's transfers go through. Within one capture each address is
// requested from the server at most once, however it is spelled: the ledger knows a transfer
// by the address as a browser requests it (requestKey: dot pieces worked out, host in small
// letters, the scheme's own port and the fragment left out) and sends exactly that. A later
// need for it (the re-reading of a stored stylesheet, a repeated reference whose file is
// missing, another spelling) gets the outcome of that first request, and a body is read back
// from its file when needed, so memory does not grow with the bodies.
//
// Running ahead: addresses the capture will need soon may be named in advance (prefetch);
// their transfers then run in the pool while the capture still handles earlier entries. The
// capture itself still asks for outcomes one at a time and in its own order, so what it logs,
// counts and stores does not depend on how far ahead the transfers ran. Bodies wait in a
// hidden folder of the capture folder (".quenzil-part-…") until they are published under
// their final name or the ledger ends, which removes the folder.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fetch/page_fetcher.h"
#include "fetch/transfer_pool.h"
#include "store/staging_folder.h"
#include "store/stored_file.h"

namespace qz {

struct FetchOutcome {
  bool succeeded = false;
  std::int64_t bytes = 0;
  std::string failureReason;
};

class FetchLedger {
 public:
  // `runAhead` false: prefetch does nothing, and transfers start only when awaited.
  FetchLedger(TransferPool& pool, std::string captureFolder, bool runAhead);
  // Cancels what still runs and removes the staging folder with every body not published.
  ~FetchLedger();
  FetchLedger(const FetchLedger&) = delete;
  FetchLedger& operator=(const FetchLedger&) = delete;

  // A hint: `address` will be awaited later. Unknown addresses are queued for transfer.
  // `inMemoryLimit`, when not 0, bounds the transfer as for a body read into memory.
  //
  // `headers` (the kind of file, the Referer of whoever named it) go with the request; the
  // first naming of an address decides them, as its one request is sent once. `maxSeconds`,
  // when not 0, bounds the transfer's time below the pool's limit.
  void prefetch(const std::string& address, std::size_t inMemoryLimit = 0,
                const RequestHeaders& headers = {}, long maxSeconds = 0);
  // The outcome of this capture's one request for `address`, waiting for it (and starting it
  // now when it was not started yet).
  FetchOutcome await(const std::string& address, const RequestHeaders& headers = {});
  // Moves the body of a succeeded transfer to `path` unless that name exists. A body already
  // published under another name (another spelling of the address stored elsewhere) is copied.
  // Never through a link (see StagingFolder::publish).
  StoreOutcome publish(const std::string& address, const std::string& path);
  // The body of `address` in memory (awaited first), read from wherever it lies now. Fails
  // like the transfer did, or when the body is over `limit`; a transfer this call starts
  // itself stops as soon as the body passes `limit`.
  //
  // `onArrival`, when given, hears the body while it arrives, in order and piece by piece,
  // before this call returns: the capture can look into a page it still waits for and name its
  // first materials ahead. The pieces are bytes received, not the body read: a transfer that
  // then fails has still been heard in part. Pieces come only while this call waits.
  using ArrivalHook = std::function<void(std::string_view piece)>;
  FetchResult body(const std::string& address, std::size_t limit = kInMemoryBodyLimit,
                   const ArrivalHook& onArrival = {}, const RequestHeaders& headers = {});
  // body() of a transfer that runs at most `maxSeconds` (when this call or a prefetch with
  // the same bound starts it): for files the capture consults rather than stores.
  FetchResult boundedBody(const std::string& address, std::size_t limit, long maxSeconds,
                          const RequestHeaders& headers = {});

  // Names the addresses whose bodies the capture will read into memory later (stylesheets and
  // scripts it analyses) although they are first requested as files: their transfers stop at
  // `limit`, since a longer body could not be read anyway.
  using MemoryReadRule = std::function<bool(const std::string& address)>;
  void setMemoryReadRule(MemoryReadRule rule, std::size_t limit = kInMemoryBodyLimit) {
    memoryReadRule_ = std::move(rule);
    memoryReadLimit_ = limit;
  }

  // Names the addresses whose transfers go before the others (TransferPool::submit's
  // `urgent`): the files read for what they name, which start the longest chains.
  using UrgentRule = std::function<bool(const std::string& address)>;
  void setUrgentRule(UrgentRule rule) { urgentRule_ = std::move(rule); }

  // Called on the awaiting thread, once for every transfer that succeeded, soon after it
  // ended, with the address as first named to the ledger; lets the capture look into a body
  // early and prefetch what it names.
  using FinishedHook = std::function<void(const std::string& address, const std::string& path)>;
  void setFinishedHook(FinishedHook hook) { finishedHook_ = std::move(hook); }

  // Asked, while the ledger waits, about each transfer still running: what hears its body as
  // it arrives, or nothing. A transfer refused is asked again later (what the capture knows
  // about it may have grown). The hook hears the body from its first byte, piece by piece, on
  // the awaiting thread, and no more once the transfer has ended: the finished hook then has
  // the whole body.
  using ArrivalWatch = std::function<ArrivalHook(const std::string& address)>;
  // Setting another watch (or none) lets go of every hook the last one gave.
  void setArrivalWatch(ArrivalWatch watch);

  bool runsAhead() const { return runAhead_; }

  // The Content-Type the server sent with its answer to `address` (awaited before); empty
  // when none came or the transfer has not ended.
  std::string contentTypeOf(const std::string& address);
  // Where the redirects of that transfer ended (as sent), empty as above; and the status of
  // its last response, 0 when none came or the transfer has not ended.
  std::string finalAddressOf(const std::string& address);
  long statusOf(const std::string& address);

 private:
  enum class State { Wanted, Submitted, Settled };
  // Entries are kept by requestKey; the address is the spelling first met.
  struct Entry {
    std::string address;
    State state = State::Wanted;
    bool published = false;
    TransferPool::Ticket ticket;
    int fd = -1;
    std::string bodyPath;
    FetchOutcome outcome;
    std::string contentType;
    std::string finalAddress;
    long status = 0;
    std::size_t prefetchLimit = 0;  // the in-memory limit a prefetch named
    long maxSeconds = 0;            // the transfer's own time bound, 0 for the pool's
    RequestHeaders headers;         // as the first naming gave them
    // Hearing the body of a running transfer (ArrivalWatch): what hears it, a descriptor of
    // the staged file to read it with, and how much of it was handed on.
    ArrivalHook listener;
    int reader = -1;
    std::int64_t heard = 0;
  };

  Entry& entryFor(const std::string& key, const std::string& address,
                  const RequestHeaders& headers = {});
  Entry* knownEntry(const std::string& address);
  // `inMemoryLimit` 0: as the memory read rule says.
  void submit(const std::string& key, Entry& entry, std::size_t inMemoryLimit = 0);
  FetchOutcome awaitStarting(const std::string& address, std::size_t inMemoryLimit,
                             const RequestHeaders& headers, const ArrivalHook& onArrival = {});
  void waitWhileArriving(Entry& entry, const ArrivalHook& onArrival);
  StoreOutcome copyPublished(const Entry& entry, const std::string& path);
  void topUp();
  bool isReadInMemory(const std::string& key) const {
    return memoryReadRule_ && memoryReadRule_(key);
  }
  bool isUrgent(const std::string& key) const { return urgentRule_ && urgentRule_(key); }
  void drainFinished();
  void drainArrivals();
  // Hands on the body bytes of `entry` written so far that its hook has not heard yet.
  void handOnArrived(Entry& entry, const ArrivalHook& hook);
  void stopListening(Entry& entry);
  // Waits a slice for any transfer to move, then takes what arrived and what finished.
  void waitAndDrain();
  void settle(Entry& entry);

  TransferPool& pool_;
  std::string captureFolder_;
  bool runAhead_;
  StagingFolder staging_;
  std::unordered_map<std::string, Entry> entries_;  // by requestKey
  // The entries of entries_ with a listener (their places stay: a map's nodes do not move).
  std::unordered_set<Entry*> listening_;
  std::unordered_map<const void*, std::string> keyOfTicket_;
  // Keys waiting for a transfer: the urgent ones before the others.
  std::deque<std::string> wantedUrgent_;
  std::deque<std::string> wanted_;
  std::size_t submittedOpen_ = 0;
  FinishedHook finishedHook_;
  ArrivalWatch arrivalWatch_;
  std::uint64_t progressSeen_ = 0;
  MemoryReadRule memoryReadRule_;
  UrgentRule urgentRule_;
  std::size_t memoryReadLimit_ = kInMemoryBodyLimit;
};

}  // namespace qz
