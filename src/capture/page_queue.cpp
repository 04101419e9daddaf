/*
 * Every page, start or linked, passes through add, which refuses it once maxPages request keys
 * exist or when its key is already there, and appends it to a FIFO; keys are never removed, so
 * taken pages still count against the cap and are never queued again.
 */
#include "capture/page_queue.h"

#include "address/request_key.h"

namespace qz {

bool PageQueue::add(const std::string& address, int depth, bool isStart,
                    const std::string& referrer) {
  if (keys_.size() >= maxPages_) return false;
  if (!keys_.insert(requestKey(address)).second) return false;
  waiting_.push_back({address, depth, isStart, 0, referrer});
  return true;
}

bool PageQueue::addStart(const std::string& address) { return add(address, 0, true); }

bool PageQueue::hasRoomFor(PageLinkKind kind, int fromDepth) const {
  // A frame stays at its page's depth: from depth 2 a frame is 2, a link 3.
  const int depth = kind == PageLinkKind::Frame ? fromDepth : fromDepth + 1;
  return depth <= maxDepth_ && keys_.size() < maxPages_;
}

bool PageQueue::offer(const PageLink& link, int fromDepth, const std::string& referrer) {
  if (!hasRoomFor(link.kind, fromDepth)) return false;
  return add(link.address, link.kind == PageLinkKind::Frame ? fromDepth : fromDepth + 1, false,
             referrer);
}

bool PageQueue::knows(const std::string& address) const {
  return keys_.count(requestKey(address)) > 0;
}

std::optional<QueuedPage> PageQueue::next() {
  if (waiting_.empty()) return std::nullopt;
  QueuedPage page = std::move(waiting_.front());
  waiting_.pop_front();
  page.number = ++taken_;
  return page;
}

}  // namespace qz
