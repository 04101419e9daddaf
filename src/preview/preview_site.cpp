/*
 * Works out which capture folder, host folder and page a preview serves, starting from a path the
 * user names. locatePreviewSite resolves that path; a folder goes to siteOfFolder, which tries the
 * page named in the capture's log and then a search by file name, while a file goes to siteOfPage,
 * which climbs to the nearest folder holding the capture's own files. Every check on a name inside
 * the capture uses symlink_status, so a symbolic link never counts as a host folder or a page, and
 * names starting with "." are skipped as host folders.
 */
#include "preview/preview_site.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace qz {
namespace fs = std::filesystem;
namespace {

// The capture's own files, written beside its host folders.
constexpr const char* kLogFileName = "软件日志.txt";
constexpr const char* kFileListName = "下载文件列表.txt";
// Bounds the climb in siteOfPage, which also stops early at the root of the resolved path.
constexpr int kMostLevelsUp = 64;

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  // On error symlink_status yields a status that is neither file nor folder, so a failed check
  // reads as false.
  return fs::is_regular_file(fs::symlink_status(path, error));
}

bool isRealFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

bool holdsCaptureFiles(const fs::path& folder) {
  return isRegularFile(folder / kLogFileName) || isRegularFile(folder / kFileListName);
}

// Host folders in name order: real folders whose name does not start with ".".
std::vector<std::string> hostFoldersOf(const fs::path& captureFolder) {
  std::vector<std::string> names;
  std::error_code error;
  // Iteration stops at the first error, so an unreadable folder gives whatever names were read
  // before it, possibly none.
  for (fs::directory_iterator it(captureFolder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() != '.' && isRealFolder(it->path())) names.push_back(name);
  }
  // directory_iterator order is unspecified; sorting makes "the first host folder" the same on
  // every run.
  std::sort(names.begin(), names.end());
  return names;
}

// The path the log's last "saved" line names, or empty.
std::string loggedPagePath(const fs::path& captureFolder) {
  const std::string log = readWholeFile((captureFolder / kLogFileName).string());
  // rfind takes the last occurrence, so a log that records several saves yields the latest one.
  const std::size_t at = log.rfind(kSavedPageLogText);
  if (at == std::string::npos) return {};
  const std::size_t start = at + std::string(kSavedPageLogText).size();
  // With no line break after the path, find_first_of gives npos and substr takes the rest of the
  // log.
  return log.substr(start, log.find_first_of("\r\n", start) - start);
}

// The shortest end of `logged` that names a stored page below a host folder of the capture:
// "host/docs/index.htm" of "/old/place/SITE_3/host/docs/index.htm". Shortest first, so that
// a folder of the old place that happens to exist inside the capture never wins.
bool pageFromLog(const fs::path& captureFolder, PreviewSite& site) {
  const std::vector<std::string> pieces = splitText(loggedPagePath(captureFolder), "/");
  // Two pieces at least: a host and one name below it. For ".../host/docs/index.htm", count 2
  // tries host "docs" with "index.htm", then count 3 tries host "host" with "docs/index.htm".
  for (std::size_t count = 2; count <= pieces.size() && count <= 256; ++count) {
    const std::size_t first = pieces.size() - count;
    const std::string& host = pieces[first];
    if (host.empty() || host.front() == '.') continue;
    std::string below;
    bool plain = true;
    for (std::size_t i = first + 1; i < pieces.size(); ++i) {
      // Only empty, "." and ".." pieces are refused, so the joined path cannot climb out of the
      // host folder.
      plain = plain && !pieces[i].empty() && pieces[i] != "." && pieces[i] != "..";
      below += (below.empty() ? "" : "/") + pieces[i];
    }
    if (plain && isRealFolder(captureFolder / host) && isRegularFile(captureFolder / host / below)) {
      site.hostFolder = host;
      site.pagePath = below;
      return true;
    }
  }
  return false;
}

bool pageByName(const fs::path& captureFolder, PreviewSite& site) {
  // Two passes: an index page in any host folder wins over a plain .htm file in an earlier one.
  const std::vector<std::string> hosts = hostFoldersOf(captureFolder);
  for (const std::string& host : hosts)
    for (const char* index : {"index.htm", "index.html"})
      if (isRegularFile(captureFolder / host / index)) {
        site.hostFolder = host;
        site.pagePath = index;
        return true;
      }
  for (const std::string& host : hosts) {
    std::vector<std::string> pages;
    std::error_code error;
    for (fs::directory_iterator it(captureFolder / host, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if ((endsWith(name, ".htm", true) || endsWith(name, ".html", true)) &&
          isRegularFile(it->path()))
        pages.push_back(name);
    }
    if (!pages.empty()) {
      site.hostFolder = host;
      // The lowest name in byte order wins: "about.htm" comes before "index2.html".
      site.pagePath = *std::min_element(pages.begin(), pages.end());
      return true;
    }
  }
  return false;
}

bool siteOfFolder(const fs::path& folder, PreviewSite& site, std::string& reason) {
  site.captureFolder = folder.string();
  if (pageFromLog(folder, site) || pageByName(folder, site)) return true;
  reason = "在 " + folder.string() + " 中找不到保存的网页";
  return false;
}

bool siteOfPage(const fs::path& page, PreviewSite& site, std::string& reason) {
  fs::path captureFolder;
  fs::path folder = page.parent_path();
  // The loop ends at the root, which has no relative path; level 0 is the page's own folder.
  for (int level = 0; level < kMostLevelsUp && folder.has_relative_path(); ++level) {
    if (holdsCaptureFiles(folder)) {
      captureFolder = folder;
      break;
    }
    folder = folder.parent_path();
  }
  // With no capture files found, two levels up makes the page's own folder the host:
  // "/a/b/page.htm" gives capture "/a", host "b", page "page.htm".
  if (captureFolder.empty()) captureFolder = page.parent_path().parent_path();
  const fs::path below = page.lexically_relative(captureFolder);
  auto piece = below.begin();
  // Needs a host piece and a page below it; a page whose own folder holds the capture files, or a
  // page directly in "/", is refused.
  if (below.empty() || piece == below.end() || std::next(piece) == below.end() ||
      !page.parent_path().has_relative_path()) {
    reason = page.string() + " 不在可以预览的文件夹中";
    return false;
  }
  site.captureFolder = captureFolder.string();
  site.hostFolder = piece->string();
  site.pagePath = below.lexically_relative(*piece).generic_string();
  return true;
}

}  // namespace

bool locatePreviewSite(const std::string& pageOrFolder, PreviewSite& site, std::string& reason) {
  std::error_code error;
  // canonical fails for a missing path and resolves links and "..", so the later checks see the
  // real location.
  const fs::path resolved = fs::canonical(fs::path(pageOrFolder), error);
  if (error || pageOrFolder.empty()) {
    reason = "找不到 " + pageOrFolder;
    return false;
  }
  // Clears fields left from an earlier call.
  site = PreviewSite{};
  if (fs::is_directory(resolved, error)) return siteOfFolder(resolved, site, reason);
  if (fs::is_regular_file(resolved, error)) return siteOfPage(resolved, site, reason);
  reason = pageOrFolder + " 既不是文件夹也不是网页文件";
  return false;
}

}  // namespace qz
