// The hidden folder bodies stream into: each body is published once, a copy of a published
// body is staged and published the same way, and neither ever passes a link.
#include "store/staging_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store_test_kit.h"
#include "support/test_environment.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Creates a body in the staging folder, which hands back its path through the out parameter,
// writes the bytes and closes the descriptor, so the returned path names a finished body ready to
// publish; EXPECT failures do not stop the caller.
std::string stagedBody(StagingFolder& staging, const std::string& bytes) {
  std::string path;
  const int fd = staging.createBody(path);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(writeToDescriptor(fd, bytes));
  ::close(fd);
  return path;
}

// Lists the entries directly in folder whose names begin with kStagingPrefix (rfind at position 0
// is a prefix test), which is how the tests find the staging folder without knowing its full name.
std::vector<std::string> stagingFoldersIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(kStagingPrefix, 0) == 0)
      found.push_back(entry.path().string());
  return found;
}

TEST(StagingFolder, PublishesEachBodyOnceAndCopiesOfItNeverOverAnything) {
  const std::string folder = test::makeScratchFolder("capture");
  fs::create_directories(folder + "h");
  {
    StagingFolder staging(folder);
    const std::string body = stagedBody(staging, "GIF");
    // Creating a body has made exactly one staging folder inside the capture folder.
    ASSERT_EQ(stagingFoldersIn(folder).size(), 1u);
    EXPECT_EQ(staging.publish(body, folder + "h/a.gif"), StoreOutcome::Written);
    // Gone from the staging folder: a second publication finds nothing to move.
    EXPECT_EQ(staging.publish(body, folder + "h/again.gif"), StoreOutcome::Failed);
    EXPECT_FALSE(fs::exists(folder + "h/again.gif"));

    EXPECT_EQ(staging.publishCopy(folder + "h/a.gif", folder + "h/b.gif"), StoreOutcome::Written);
    EXPECT_EQ(staging.publishCopy(folder + "h/a.gif", folder + "h/b.gif"),
              StoreOutcome::NameTaken);
    EXPECT_EQ(readWholeFile(folder + "h/a.gif"), "GIF");
    EXPECT_EQ(readWholeFile(folder + "h/b.gif"), "GIF");
    // Both copies went through the staging folder, and it is empty again after the refused one
    // too.
    EXPECT_TRUE(fs::is_empty(stagingFoldersIn(folder).front()));  // no copy left behind
  }
  // Leaving the scope destroys the StagingFolder, which removes its folder, leaving only the two
  // published files.
  EXPECT_TRUE(stagingFoldersIn(folder).empty());
  EXPECT_EQ(test::filesAndLinksBelow(folder), (std::vector<std::string>{"h/a.gif", "h/b.gif"}));
}

TEST(StagingFolder, ACopyNeitherReadsNorWritesThroughALink) {
  const std::string folder = test::makeScratchFolder("capture");
  const std::string outside = test::makeScratchFolder("outside");
  fs::create_directories(folder + "h");
  ASSERT_TRUE(appendToFile(outside + "secret", "not the capture's"));
  fs::create_directory_symlink(outside, folder + "linked");
  StagingFolder staging(folder);
  ASSERT_EQ(staging.publish(stagedBody(staging, "GIF"), folder + "h/a.gif"),
            StoreOutcome::Written);

  // errno is cleared so the ELOOP checked next can only come from this call.
  errno = 0;
  EXPECT_EQ(staging.publishCopy(folder + "linked/secret", folder + "h/s.gif"),
            StoreOutcome::Failed);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(folder + "h/s.gif"));

  const std::string writeTo = test::makeScratchFolder("outside");
  {
    // The folder h is swapped for a link to writeTo at the moment the copy is about to be
    // published.
    test::SwapAtPublish swap(folder + "h", writeTo);
    errno = 0;
    EXPECT_EQ(staging.publishCopy(folder + "h/a.gif", folder + "h/b.gif"), StoreOutcome::Failed);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(swap.swapped());
  }
  EXPECT_EQ(test::filesAndLinksBelow(writeTo), std::vector<std::string>{});
  EXPECT_EQ(test::filesAndLinksBelow(outside), std::vector<std::string>{"secret"});
  // The refused copy leaves nothing in the staging folder.
  EXPECT_TRUE(fs::is_empty(stagingFoldersIn(folder).front()));
}

}  // namespace
}  // namespace qz
