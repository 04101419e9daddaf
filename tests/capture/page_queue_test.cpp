// The order of a capture's pages, the depth limit and the page cap.
#include <gtest/gtest.h>

#include "capture/page_queue.h"

namespace qz {
namespace {

// Takes pages until next() yields none and records each as address@depth. onPage runs before the
// next take, so pages it offers join the same drain.
std::vector<std::string> drain(PageQueue& queue, const std::function<void(const QueuedPage&)>& onPage) {
  std::vector<std::string> order;
  while (const std::optional<QueuedPage> page = queue.next()) {
    order.push_back(page->address + "@" + std::to_string(page->depth));
    onPage(*page);
  }
  return order;
}

PageLink link(const std::string& address) { return {address, PageLinkKind::Link}; }

TEST(PageQueue, BreadthFirstEachAddressOnceFramesKeepTheirPagesDepth) {
  PageQueue queue(2, 100);
  EXPECT_TRUE(queue.addStart("http://h/"));
  EXPECT_TRUE(queue.addStart("http://h/start2.html"));
  EXPECT_FALSE(queue.addStart("HTTP://H:80/"));  // the same page spelled otherwise
  const auto order = drain(queue, [&](const QueuedPage& page) {
    if (page.address == "http://h/") {
      queue.offer(link("http://h/a.html"), page.depth);
      queue.offer(link("http://h/./b.html"), page.depth);
      // The repeat of a.html is dropped, so the start page adds only two pages.
      queue.offer(link("http://h/a.html"), page.depth);
    } else if (page.address == "http://h/start2.html") {
      queue.offer({"http://h/frame.html", PageLinkKind::Frame}, page.depth);
    } else if (page.address == "http://h/a.html") {
      queue.offer(link("http://h/c.html"), page.depth);
      // Offering the start page again is dropped because it is already known.
      queue.offer(link("http://h/"), page.depth);
    } else if (page.address == "http://h/c.html") {
      // c.html sits at depth 2, the limit, so a link from it would be depth 3 and is refused. Its
      // frame keeps depth 2 and is taken.
      EXPECT_FALSE(queue.offer(link("http://h/too-deep.html"), page.depth));
      EXPECT_TRUE(queue.offer({"http://h/c-frame.html", PageLinkKind::Frame}, page.depth));
    }
  });
  // ./b.html stays as it was spelled, and frame.html comes after the depth-1 links but keeps its
  // page's depth 0.
  const std::vector<std::string> expected = {
      "http://h/@0",         "http://h/start2.html@0", "http://h/a.html@1", "http://h/./b.html@1",
      "http://h/frame.html@0", "http://h/c.html@2",    "http://h/c-frame.html@2"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(queue.taken(), expected.size());
}

TEST(PageQueue, TheCapEndsTheCaptureAndBoundsWhatIsKept) {
  PageQueue queue(5, 10);
  queue.addStart("http://h/");
  std::size_t offered = 0;
  const auto order = drain(queue, [&](const QueuedPage& page) {
    // Every page links to many more: only the cap's worth is ever kept.
    for (int i = 0; i < 20000; ++i, ++offered)
      queue.offer(link("http://h/" + std::to_string(page.number) + "/" + std::to_string(i)),
                  page.depth);
    // With a cap of 10, the known pages never pass 10, however many are offered.
    EXPECT_LE(queue.known(), 10u);
  });
  EXPECT_EQ(order.size(), 10u);
  // The start page is number 1 and fills one slot, so only its links 0 through 8 are kept.
  EXPECT_EQ(order[1], "http://h/1/0@1");
  EXPECT_EQ(order[9], "http://h/1/8@1");
  // Each of the ten pages offered 20000 links, and 10 × 20000 = 200000 offers were all tried.
  EXPECT_EQ(offered, 200000u);
}

TEST(PageQueue, DepthZeroTakesTheStartPagesAndTheirFramesOnly) {
  PageQueue queue(0, 50);
  queue.addStart("http://h/");
  // With a depth limit of 0, no link fits even from a depth-0 page, but a frame does, so known()
  // is the start page plus its frame.
  EXPECT_FALSE(queue.hasRoomFor(PageLinkKind::Link, 0));
  EXPECT_FALSE(queue.offer(link("http://h/a.html"), 0));
  EXPECT_TRUE(queue.offer({"http://h/f.html", PageLinkKind::Frame}, 0));
  EXPECT_EQ(queue.known(), 2u);
}

}  // namespace
}  // namespace qz
