/*
 * Builds the capture report as one HTML string from a ReportContent, with no script in it.
 * captureReportHtml joins fixed sections in a set order: overview, links, pages, pictures, file
 * summary, failures, offline checks, every file, and settings. Each section reads only the content
 * and returns its own markup. All page and server text goes through escapeHtml. Paths inside the
 * capture folder become relative links through relativeHref, and only http or https addresses
 * become clickable through isWebAddress. The "#files" and "#failures" links at the top rely on the
 * ids that the every-file and failures sections write.
 */
#include "report/capture_report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "report/file_kinds.h"

namespace qz {
namespace {

// The whole style sheet goes inline in a style element, because the page's Content-Security-Policy
// allows only inline styles. The classes used below are "n" for right-aligned numbers, "addr" for
// long monospace addresses, "bad" for red warnings and "note" for grey asides.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:24px;color:#222;max-width:1400px}"
    "h1{font-size:22px}h2{font-size:18px;margin-top:28px;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse;margin:8px 0}td,th{border:1px solid #ccc;padding:3px 8px;"
    "text-align:left;vertical-align:top}td.n{text-align:right}"
    ".addr{word-break:break-all;font-family:monospace;font-size:12px}"
    ".pics{display:flex;gap:12px;flex-wrap:wrap}.pics figure{margin:0;flex:1;min-width:280px}"
    ".pics img{width:100%;border:1px solid #999}.bad{color:#b00}.note{color:#666}"
    ".links a{margin:0 2px}";

std::string cell(std::string_view text) { return "<td>" + escapeHtml(text) + "</td>"; }
std::string numberCell(const std::string& text) { return "<td class=\"n\">" + text + "</td>"; }
std::string addressCell(std::string_view text) {
  return "<td class=\"addr\">" + escapeHtml(text) + "</td>";
}

// Strips the capture folder from the front of a path. Because the folder ends in "/", "/x/cap/"
// and "/x/cap/img/a.png" give "img/a.png". A path outside the folder is returned whole.
std::string shownPath(const std::string& path, const std::string& folder) {
  return path.starts_with(folder) ? path.substr(folder.size()) : path;
}

// A link to a file of the capture folder, by its path relative to the report; the name alone
// for a path outside the folder, which no relative link reaches.
std::string localLink(const std::string& path, const std::string& folder,
                      std::string_view label) {
  // An empty path, a path outside the folder, or the folder itself has no file name left to link,
  // so only the escaped label is shown.
  if (path.empty() || !path.starts_with(folder) || path.size() == folder.size())
    return escapeHtml(label);
  return "<a href=\"" + relativeHref(path.substr(folder.size())) + "\">" + escapeHtml(label) +
         "</a>";
}

// A web address as a link that opens it; any other address as text.
std::string linkedAddress(std::string_view address) {
  // Anything that is not http or https, such as javascript: or data:, stays escaped text.
  // rel="noreferrer" keeps the report's location from being sent to the site.
  if (!isWebAddress(address)) return escapeHtml(address);
  return "<a href=\"" + escapeHtml(address) + "\" rel=\"noreferrer\">" + escapeHtml(address) +
         "</a>";
}

std::string linkedAddressCell(std::string_view address) {
  return "<td class=\"addr\">" + linkedAddress(address) + "</td>";
}

// Notes how many items a table left out, for example "… 另有 30 个".
std::string moreLine(std::int64_t more) {
  return "<p class=\"note\">… 另有 " + std::to_string(more) + " 个</p>";
}

std::string overview(const ReportContent& c) {
  char seconds[32];
  // One decimal place, so 12.34 seconds shows as "12.3".
  std::snprintf(seconds, sizeof seconds, "%.1f", c.seconds);
  // A stopped capture's figures are those at the stop: the line under the title says so.
  const std::string incomplete =
      c.stopped ? "<p class=\"bad\">捕获已停止, 内容不完整</p>" : "";
  return "<h1>捕获报告</h1>" + incomplete + "<table>"
         "<tr><th>网址</th>" + addressCell(c.pageAddress) + "</tr>"
         "<tr><th>保存目录</th>" + addressCell(c.captureFolder) + "</tr>"
         "<tr><th>用时</th><td>" + std::string(seconds) + " 秒</td></tr>"
         "<tr><th>下载数</th><td>" + std::to_string(c.downloadCount) + "</td></tr>"
         "<tr><th>错误数</th><td>" + std::to_string(c.errorCount) + "</td></tr>"
         "<tr><th>文件总大小</th><td>" + readableSize(c.totalBytes) + "</td></tr></table>";
}

// Where to go from here: the copy, the log and the file list, and how to serve the copy.
std::string linksSection(const ReportContent& c) {
  const std::string& folder = c.captureFolder;
  std::string html = "<p class=\"links\">";
  // A missing saved page is stated in words instead of being left out, so the first item of the
  // line is always present.
  html += c.savedPagePath.empty() ? std::string("保存的网页: 没有保存")
                                  : localLink(c.savedPagePath, folder, "打开保存的网页");
  if (!c.snapshotPath.empty()) html += " · " + localLink(c.snapshotPath, folder, "渲染快照");
  if (!c.logPath.empty()) html += " · " + localLink(c.logPath, folder, "软件日志");
  if (!c.fileListPath.empty()) html += " · " + localLink(c.fileListPath, folder, "下载文件列表");
  // These anchors point at ids in sections written further down. The failures link appears only
  // when some failure was kept, but the failures section is written either way.
  html += " · <a href=\"#files\">每个文件</a>";
  if (!c.failures.empty()) html += " · <a href=\"#failures\">失败的文件</a>";
  html += "</p>";
  // The preview runs on a port chosen when it starts, so the report can only say how.
  if (!c.savedPagePath.empty())
    html += "<p class=\"note\">本地预览 (脚本、模块和数据按原站方式运行): 在窗口中按"
            " 本地预览, 或运行 <code class=\"addr\">quenzil-capture --preview " +
            escapeHtml(folder) + "</code></p>";
  return html;
}

// Each page of a capture of several pages, with what was fetched first for it.
std::string pagesSection(const ReportContent& c) {
  // A single-page capture has no pages list, so the whole section is left out.
  if (c.pages.empty()) return {};
  std::string html = "<h2>页面 (" + std::to_string(c.pages.size()) +
                     " 个)</h2><table><tr><th>#</th><th>网址</th><th>深度</th><th>保存的网页</th>"
                     "<th>下载数</th><th>错误数</th><th>大小</th></tr>";
  // The row number is pre-incremented, so numbering starts at 1.
  std::size_t number = 0;
  for (const ReportedPage& page : c.pages) {
    const std::string stored =
        page.path.empty() ? std::string("<span class=\"bad\">没有保存</span>")
                          : localLink(page.path, c.captureFolder,
                                      shownPath(page.path, c.captureFolder));
    // A row turns red when the page was not stored or any of its files failed. Start pages show a
    // label instead of their depth of 0.
    html += std::string(page.path.empty() || page.errors > 0 ? "<tr class=\"bad\">" : "<tr>") +
            numberCell(std::to_string(++number)) + linkedAddressCell(page.address) +
            cell(page.isStart ? "起始网页" : std::to_string(page.depth)) +
            "<td class=\"addr\">" + stored + "</td>" +
            numberCell(std::to_string(page.downloads)) + numberCell(std::to_string(page.errors)) +
            numberCell(readableSize(page.bytes)) + "</tr>";
  }
  return html + "</table><p class=\"note\">下载数、错误数和大小: 这个页面首先用到的文件;"
                " 几个页面共用的文件只算在第一个页面</p>";
}

// Every stored file: its kind, size, the address it came from and where it lies.
std::string everyFileSection(const ReportContent& c) {
  std::string html = "<h2 id=\"files\">每个文件 (" + std::to_string(c.files.size()) +
                     " 个)</h2>";
  if (c.files.empty()) return html + "<p class=\"note\">没有保存任何文件</p>";
  html += "<table><tr><th>类别</th><th>大小</th><th>网址</th><th>保存位置</th></tr>";
  std::size_t listed = 0;
  for (const StoredEntry& file : c.files) {
    // The table stops at kReportFilesListed rows; the remaining files are counted below instead.
    if (listed == kReportFilesListed) break;
    ++listed;
    // Files with no recorded address, such as the snapshot, get an empty address cell.
    const auto address = c.addressOfFile.find(file.path);
    html += "<tr>" + cell(fileKindName(fileKindOf(file.path))) +
            numberCell(readableSize(file.bytes)) +
            (address == c.addressOfFile.end() ? std::string("<td></td>")
                                              : linkedAddressCell(address->second)) +
            "<td class=\"addr\">" +
            localLink(file.path, c.captureFolder, shownPath(file.path, c.captureFolder)) +
            "</td></tr>";
  }
  html += "</table>";
  // Counts files left out of this table and files the capture never kept. For example, 5200 files
  // with 30 not kept gives 5200 − 5000 + 30 = 230.
  const std::int64_t more =
      static_cast<std::int64_t>(c.files.size() - listed) + c.filesNotKept;
  if (more > 0)
    html += "<p class=\"note\">… 另有 " + std::to_string(more) + " 个, 见 " +
            localLink(c.fileListPath, c.captureFolder, "下载文件列表") + "</p>";
  return html;
}

std::string figure(const std::string& caption, const std::string& picture) {
  // A picture that could not be taken still gets its caption, so the figures in a row stay lined
  // up.
  if (picture.empty())
    return "<figure><figcaption>" + escapeHtml(caption) +
           "</figcaption><p class=\"note\">未能截图</p></figure>";
  // Picture names are plain file names beside the report, so they are encoded directly. The same
  // href serves the link and the image, which lets a click open the picture at full size.
  const std::string href = relativeHref(picture);
  return "<figure><figcaption>" + escapeHtml(caption) + "</figcaption><a href=\"" + href +
         "\"><img src=\"" + href + "\" alt=\"" + escapeHtml(caption) + "\"></a></figure>";
}

// "无法比较", with the reason when there is one.
std::string notCompared(const std::string& why) {
  return why.empty() ? std::string("无法比较") : "无法比较: " + escapeHtml(why);
}

std::string picturesSection(const ReportContent& c) {
  std::string html = "<h2>截图对比 (宽 1280 像素, 页面开头)</h2>";
  // Giving a reason for no pictures replaces the whole section, including the noise line and the
  // comparisons.
  if (!c.noPicturesReason.empty())
    return html + "<p class=\"note\">本报告没有截图: " + escapeHtml(c.noPicturesReason) + "</p>";
  html += "<p>实时页面两次截图之间不同的像素 (动画、时钟等带来的差异, 即下面数字的底线): <b>" +
          (c.liveNoise ? percentText(*c.liveNoise) : notCompared(c.liveNoiseWhyNot)) +
          "</b></p>";
  // The live-noise figure is added to every comparison share, so each percentage can be read
  // against what two live loads differ by anyway.
  const std::string floor =
      c.liveNoise ? " (底线 " + percentText(*c.liveNoise) + ")" : std::string();
  for (const PictureComparison& comparison : c.comparisons) {
    html += "<h3>" + escapeHtml(comparison.title) + ": 与实时页面不同的像素 <b>" +
            (comparison.share ? percentText(*comparison.share) + floor
                              : notCompared(comparison.whyNotCompared)) +
            "</b></h3><div class=\"pics\">" + figure("实时页面", c.livePicture) +
            figure(comparison.title, comparison.picture);
    // A marks picture exists only when the two renderings were compared, so a comparison that
    // failed shows just two figures.
    if (!comparison.marks.empty()) html += figure("不同之处 (红色)", comparison.marks);
    html += "</div>";
  }
  // The snapshot link is built from the folder-relative path, the same way localLink builds its
  // links.
  if (!c.snapshotPath.empty())
    html += "<p>渲染快照: <a class=\"addr\" href=\"" +
            relativeHref(shownPath(c.snapshotPath, c.captureFolder)) + "\">" +
            escapeHtml(shownPath(c.snapshotPath, c.captureFolder)) + "</a></p>";
  return html;
}

std::string filesSection(const ReportContent& c) {
  const FileSummary summary = summariseFiles(c.files);
  std::string html = "<h2>文件</h2><table><tr><th>类别</th><th>个数</th><th>大小</th></tr>";
  // Every kind gets a row, even one with zero files, so the table always has kFileKindCount rows
  // in enum order.
  for (std::size_t kind = 0; kind < kFileKindCount; ++kind) {
    const KindFigures& figures = summary.byKind[kind];
    html += "<tr>" + cell(fileKindName(static_cast<FileKind>(kind))) +
            numberCell(std::to_string(figures.count)) + numberCell(readableSize(figures.bytes)) +
            "</tr>";
  }
  html += "</table>";
  // Files the capture did not keep are missing from both the counts and the sizes, and this line
  // says how many there were.
  if (c.filesNotKept > 0) html += moreLine(c.filesNotKept);
  if (summary.largest.empty()) return html + "<p class=\"note\">没有保存任何文件</p>";
  html += "<h3>最大的 " + std::to_string(summary.largest.size()) +
          " 个文件</h3><table><tr><th>文件</th><th>大小</th></tr>";
  for (const StoredEntry& file : summary.largest)
    html += "<tr>" + addressCell(shownPath(file.path, c.captureFolder)) +
            numberCell(readableSize(file.bytes)) + "</tr>";
  return html + "</table>";
}

// Reasons with more failures first; within one reason, the order of the capture.
std::vector<std::pair<std::string, std::vector<const CaptureFailure*>>> byReason(
    const std::vector<CaptureFailure>& failures) {
  std::map<std::string, std::vector<const CaptureFailure*>> groups;
  // Pointers into failures stay valid because the vector is only read while the groups are in use.
  // Each group keeps its failures in capture order.
  for (const CaptureFailure& failure : failures) groups[failure.reason].push_back(&failure);
  std::vector<std::pair<std::string, std::vector<const CaptureFailure*>>> ordered(groups.begin(),
                                                                                  groups.end());
  // The map orders the groups by reason text, and the stable sort keeps that order among reasons
  // with equal counts. For example, groups with 3, 5 and 3 failures come out as 5, then the two
  // groups of 3 in text order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.second.size() > b.second.size();
  });
  return ordered;
}

std::string failuresSection(const ReportContent& c) {
  // The heading stays as it was; the mark the links at the top lead to stands before it.
  std::string html = "<span id=\"failures\"></span><h2>失败的文件</h2>";
  // The note appears only when there are no kept failures and none were dropped. If failures were
  // dropped but none kept, the section has just the heading and the dropped-count line.
  if (c.failures.empty() && c.failuresNotKept == 0) return html + "<p>没有失败的文件</p>";
  std::size_t listed = 0;
  std::int64_t unlisted = c.failuresNotKept;
  for (const auto& [reason, group] : byReason(c.failures)) {
    html += "<h3>原因: " + escapeHtml(reason) + " (" + std::to_string(group.size()) +
            " 个)</h3><table>";
    std::size_t shown = 0;
    for (const CaptureFailure* failure : group) {
      // Two limits apply: 50 per reason and 500 in all. After the total is reached, each later
      // reason shows only its heading and a count line. A group of 80 failures shows 50 rows and
      // "另有 30 个".
      if (shown == kReportFailuresPerReason || listed == kReportFailuresInAll) break;
      html += "<tr>" + linkedAddressCell(failure->address) + "</tr>";
      ++shown;
      ++listed;
    }
    html += "</table>";
    if (shown < group.size()) html += moreLine(static_cast<std::int64_t>(group.size() - shown));
  }
  if (unlisted > 0) html += "<p class=\"note\">另有 " + std::to_string(unlisted) + " 个失败未记录</p>";
  return html;
}

std::string checkSection(const ReportContent& c) {
  std::string html = "<h2>离线检查</h2>";
  if (c.checks.empty()) return html + "<p class=\"note\">没有进行离线检查</p>";
  html += "<table><tr><th>方式</th><th>加载</th><th>失败</th><th>仍指向网络</th></tr>";
  for (const CheckFigures& check : c.checks) {
    // A pass is marked red when any load failed or any address still reaches the network, even if
    // its detail lists are empty.
    const bool bad = check.failedCount > 0 || check.onlineCount > 0;
    html += std::string(bad ? "<tr class=\"bad\">" : "<tr>") + cell(check.title) +
            numberCell(std::to_string(check.loaded)) +
            numberCell(std::to_string(check.failedCount)) +
            numberCell(std::to_string(check.onlineCount)) + "</tr>";
  }
  html += "</table>";
  for (const CheckFigures& check : c.checks) {
    if (!check.stoppedEarly.empty())
      html += "<p class=\"bad\">" + escapeHtml(check.title) + " 提前结束: " +
              escapeHtml(check.stoppedEarly) + "</p>";
    if (check.failed.empty() && check.online.empty()) continue;
    html += "<h3>" + escapeHtml(check.title) + "</h3><table>";
    for (const auto& [address, cause] : check.failed)
      html += "<tr>" + addressCell(address) + cell(cause) + "</tr>";
    for (const std::string& address : check.online)
      html += "<tr>" + addressCell(address) + cell("仍指向网络") + "</tr>";
    html += "</table>";
    // The lists hold only the first addresses, and the counts hold all of them. With 40 failed and
    // 5 online, but only 20 and 5 listed, 25 are shown and 20 are counted.
    const long shown = static_cast<long>(check.failed.size() + check.online.size());
    if (check.failedCount + check.onlineCount > shown)
      html += moreLine(check.failedCount + check.onlineCount - shown);
  }
  return html;
}

std::string settingsSection(const ReportContent& c) {
  std::string html = "<h2>设置</h2><table>";
  for (const auto& [name, value] : c.settings)
    html += "<tr><th>" + escapeHtml(name) + "</th>" + addressCell(value) + "</tr>";
  return html + "</table>";
}

}  // namespace

// Only these five characters change, so UTF-8 text such as the Chinese labels passes through byte
// for byte. The reservation assumes most text needs no escaping.
std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string relativeHref(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Each byte is tested on its own. A UTF-8 name therefore becomes a run of %XX escapes, for
    // example a space becomes %20.
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    if (unreserved) {
      out += c;
    } else {
      // High nibble then low nibble in uppercase hex, so byte 0xE6 becomes "%E6".
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  // A leading "/" or "//" would leave the folder; a relative path never has one.
  if (out.starts_with('/')) out.insert(0, ".");
  return out;
}

bool isWebAddress(std::string_view address) {
  const auto startsWith = [address](std::string_view scheme) {
    if (address.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = address[i];
      // Only the scheme letters are lowered for the comparison; the address shown stays as it was.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

std::string readableSize(std::int64_t bytes) {
  char text[32];
  // Binary units with one decimal place: 1536 gives "1.5 KB" and 1048576 gives "1.0 MB". Anything
  // under 1024 is printed as a whole number of bytes.
  if (bytes >= (std::int64_t{1} << 20))
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
  else if (bytes >= 1024)
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  else
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  return text;
}

std::string percentText(double share) {
  char text[32];
  // The share is a fraction from 0 to 1, so 0.0165 gives "1.65%".
  std::snprintf(text, sizeof text, "%.2f%%", share * 100);
  return text;
}

std::string captureReportHtml(const ReportContent& content) {
  // The policy allows no scripts and no outside resources. Images may load from file: or the
  // report's own origin, and styles only from the inline style block.
  return "<!DOCTYPE html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "img-src file: 'self'; style-src 'unsafe-inline'\">"
         "<title>捕获报告</title><style>" + std::string(kStyle) + "</style></head><body>" +
         overview(content) + linksSection(content) + pagesSection(content) +
         picturesSection(content) + filesSection(content) + failuresSection(content) +
         checkSection(content) + everyFileSection(content) + settingsSection(content) +
         "</body></html>\n";
}

}  // namespace qz
