/*
 * Implements the store test helpers: the capture's file list and contents, a listing of files and
 * links below a folder, and SwapAtPublish, which installs a publish hook that swaps a folder for a
 * symbolic link once. Its plan lives in one file-scope variable, so a newer SwapAtPublish replaces
 * an older one's plan, and destroying either one removes the hook.
 */
#include "store_test_kit.h"

#include <algorithm>

#include "platform/files.h"
#include "store/publish_hook.h"

namespace qz::test {

std::string CaptureBench::fileList() const { return readWholeFile(context.fileListPath); }

std::vector<std::string> CaptureBench::contents() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
    // The staging folder and every entry below it begin with its prefix, so all of them are
    // skipped.
    if (name.rfind(kStagingPrefix, 0) == 0) continue;
    names.push_back(entry.is_directory() ? name + "/" : name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string fileText(const std::string& path) { return readWholeFile(path); }

std::vector<std::string> filesAndLinksBelow(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (!entry.is_directory() || entry.is_symlink())
      files.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

struct SwapPlan {
  std::function<std::string()> which;
  std::string outside;
  bool done = false;
};
SwapPlan swapPlan;

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Runs as the publish hook; the done flag makes it act only at the first publication, and which()
// is asked then, not at construction. Example: "cap/h/" becomes "cap/h", which is moved to
// "cap/h.moved" before the link takes its name.
void swapForLink(const std::string&) {
  if (swapPlan.done) return;
  swapPlan.done = true;
  const std::string folder = withoutTrailingSlash(swapPlan.which());
  std::filesystem::rename(folder, folder + ".moved");
  std::filesystem::create_directory_symlink(swapPlan.outside, folder);
}

}  // namespace

SwapAtPublish::SwapAtPublish(std::function<std::string()> which, std::string outside) {
  swapPlan = {std::move(which), std::move(outside), false};
  setPublishHookForTests(&swapForLink);
}

SwapAtPublish::~SwapAtPublish() {
  setPublishHookForTests(nullptr);
  swapPlan = {};
}

bool SwapAtPublish::swapped() const { return swapPlan.done; }

std::string movedAside(const std::string& folder) {
  return withoutTrailingSlash(folder) + ".moved/";
}

}  // namespace qz::test
