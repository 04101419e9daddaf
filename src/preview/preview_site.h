#pragma once
// Which folder a preview serves and which page it opens, found from what the user names: a
// capture folder (SITE_3) or a stored page inside one.
#include <string>

namespace qz {

// Written by the capture into its log file when the page is stored; the rest of the line is
// the stored page's path.
inline constexpr const char* kSavedPageLogText = "您要求下载的网页已被保存在 ";

struct PreviewSite {
  std::string captureFolder;  // absolute, resolved, without a trailing "/"
  std::string hostFolder;     // the piece below it that is the site root ("host.example")
  std::string pagePath;       // the page below the host folder ("docs/index.htm")
};

// A folder is a capture folder: its page is the one its log file names (found by the end of
// the logged path, so a moved or renamed capture folder still works), else the first host
// folder's index.htm / index.html, else the first .htm/.html file at the top of a host folder.
// A file is the page: its capture folder is the nearest folder above it holding the capture's
// log file or file list, else the folder two levels up (the page's own folder is then the site
// root). False with `reason` set when there is no page to serve.
bool locatePreviewSite(const std::string& pageOrFolder, PreviewSite& site, std::string& reason);

}  // namespace qz
