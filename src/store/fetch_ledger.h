#pragma once
// The one place a capture's transfers go through. Within one capture each address (the
// resolved address text) is requested from the server at most once: a later need for it (the
// re-reading of a stored stylesheet, a repeated reference whose file is missing) gets the
// outcome of that first request, and a body is read back from its file when needed, so memory
// does not grow with the bodies.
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
#include <unordered_map>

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
  void prefetch(const std::string& address);
  // The outcome of this capture's one request for `address`, waiting for it (and starting it
  // now when it was not started yet).
  FetchOutcome await(const std::string& address);
  // Moves the body of a succeeded transfer to `path` unless that name exists, never through a
  // link (see StagingFolder::publish).
  StoreOutcome publish(const std::string& address, const std::string& path);
  // The body of `address` in memory (awaited first), read from wherever it lies now. Fails
  // like the transfer did, or when the body is over `limit`.
  FetchResult body(const std::string& address, std::size_t limit = kInMemoryBodyLimit);

  // Called on the awaiting thread, once for every transfer that succeeded, soon after it
  // ended; lets the capture look into a body early and prefetch what it names.
  using FinishedHook = std::function<void(const std::string& address, const std::string& path)>;
  void setFinishedHook(FinishedHook hook) { finishedHook_ = std::move(hook); }

  bool runsAhead() const { return runAhead_; }

 private:
  enum class State { Wanted, Submitted, Settled };
  struct Entry {
    State state = State::Wanted;
    TransferPool::Ticket ticket;
    int fd = -1;
    std::string bodyPath;
    FetchOutcome outcome;
  };

  Entry& entryFor(const std::string& address);
  void submit(const std::string& address, Entry& entry);
  void topUp();
  void drainFinished();
  void settle(Entry& entry);

  TransferPool& pool_;
  std::string captureFolder_;
  bool runAhead_;
  StagingFolder staging_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<const void*, std::string> addressOfTicket_;
  std::deque<std::string> wanted_;
  std::size_t submittedOpen_ = 0;
  FinishedHook finishedHook_;
};

}  // namespace qz
