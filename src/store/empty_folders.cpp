#include "store/empty_folders.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qz {

std::size_t removeEmptyFoldersBelow(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<std::string> folders;
  // A directory iterator does not descend into a link to a folder; a link is no folder here.
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
       walk.increment(error)) {
    std::error_code kindError;
    if (walk->is_directory(kindError) && !walk->is_symlink(kindError))
      folders.push_back(walk->path().string());
  }
  // A folder's path is longer than its parent's: the longest first empties parents in turn.
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::size_t removed = 0;
  for (const std::string& path : folders)
    if (::rmdir(path.c_str()) == 0) ++removed;  // a folder that holds anything stays
  return removed;
}

}  // namespace qz
