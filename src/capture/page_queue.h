#pragma once
// The pages of one capture, in the order they are captured: the start pages first, then the
// pages their links lead to, breadth first, each address once however it is spelled (as a
// browser requests it). The queue holds at most `maxPages` addresses over its whole life, so
// its memory never grows with the number of links a site offers beyond what the cap needs.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>

#include "links/page_links.h"

namespace qz {

struct QueuedPage {
  std::string address;
  int depth = 0;           // link steps from a start page; a frame has its page's depth
  bool isStart = false;    // typed by the user
  std::size_t number = 0;  // 1 for the first page taken, then 2, ...
  std::string referrer;    // what its request sends as Referer: from the page that links it
};

class PageQueue {
 public:
  PageQueue(int maxDepth, std::size_t maxPages) : maxDepth_(maxDepth), maxPages_(maxPages) {}

  // A start page, at depth 0. False when that address is already known or the cap is reached.
  bool addStart(const std::string& address);
  // A link found on a page of depth `fromDepth`: a frame is captured at the depth of its page,
  // a link one step further. False (and nothing kept) past the depth limit, for an address
  // already known, or once the cap is reached.
  bool offer(const PageLink& link, int fromDepth, const std::string& referrer = {});
  // Whether `offer` would take a link from a page of depth `fromDepth` on depth and cap alone.
  bool hasRoomFor(PageLinkKind kind, int fromDepth) const;
  bool knows(const std::string& address) const;

  std::optional<QueuedPage> next();
  // Pages taken plus pages waiting: the pages known so far (at most maxPages).
  std::size_t known() const { return keys_.size(); }
  std::size_t taken() const { return taken_; }
  const std::deque<QueuedPage>& waiting() const { return waiting_; }

 private:
  bool add(const std::string& address, int depth, bool isStart,
           const std::string& referrer = {});

  int maxDepth_;
  std::size_t maxPages_;
  std::unordered_set<std::string> keys_;  // request keys of every page ever queued
  std::deque<QueuedPage> waiting_;
  std::size_t taken_ = 0;
};

}  // namespace qz
