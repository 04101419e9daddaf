#pragma once
// The program's data places and the user's options.
//
// The settings file is an INI profile with one section "Quenzil"; booleans are stored as
// "真" and "假" and read as true exactly when the stored text is "真". The Settings record is
// published as an immutable snapshot: the GUI thread replaces it while a capture thread may
// be reading the one it took, and no field is ever seen half replaced.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qz {

inline constexpr const char* kProgramName = "Quenzil";
inline constexpr const char* kSettingsSection = "Quenzil";
inline constexpr const char* kTrueText = "真";
inline constexpr const char* kFalseText = "假";
inline constexpr const char* kDefaultSkipSuffixes =
    "|html|htm|shtml|php|jsp|asp|url|aspx|exe|rar|zip|mp3|wav|mid|com|";
// With the skip switch off only shortcut files are skipped.
inline constexpr const char* kSkippedWithSwitchOff = "url";
inline constexpr const char* kNoticeFileName = "用户注意.txt";
inline constexpr const char* kNoticeText =
    "本目录为数据保存目录,用户请勿手动修改或删除本目录下任何文件,以免相应的软件运行出错\r\n";
inline constexpr const char* kSettingsFileName = "Pirnexsoft.p";
inline constexpr const char* kFallbackSettingsFileName = "Corvath.txt";
inline constexpr const char* kHistoryFileName = "网址保存文件.txt";

namespace keys {
inline constexpr const char* kPreprocess = "目标网页打开预处理";
inline constexpr const char* kCustomSaveRoot = "指定下载后的存放目录";
inline constexpr const char* kSaveRootPath = "用户设置的存放目录";
inline constexpr const char* kSkipSuffixSwitch = "要求不下载设置";
inline constexpr const char* kSkipSuffixes = "不下载的后缀_A";
inline constexpr const char* kLocalView = "下载后支持本地查看";
inline constexpr const char* kMatchCase = "区分大小写";
inline constexpr const char* kKeepBackup = "保存备份";
inline constexpr const char* kLastPlainAddress = "上次下载的网址";
inline constexpr const char* kLastComboAddress = "上次下载的网址2";
inline constexpr const char* kOfflineCheck = "下载后离线检查";
inline constexpr const char* kCaptureReport = "生成捕获报告";
inline constexpr const char* kMaxTransferSeconds = "单个传输最长秒数";
inline constexpr const char* kMaxMaterialMegabytes = "单个文件最大兆字节数";
inline constexpr const char* kMaxDecodedRatio = "解压后与传输大小最大比例";
inline constexpr const char* kTransfersPerHost = "每个主机同时传输数";
inline constexpr const char* kFollowLinks = "同时下载本站链接页面";
inline constexpr const char* kLinkDepth = "链接页面深度";
inline constexpr const char* kMaxPages = "最多下载页面数";
inline constexpr const char* kObeyRobots = "遵守robots规则";
inline constexpr const char* kRememberAddresses = "记忆输入过的网址";
inline constexpr const char* kPageWidth = "浏览器页面宽度";
inline constexpr const char* kPageHeight = "浏览器页面高度";
inline constexpr const char* kPageWidths = "依次载入的页面宽度";
inline constexpr const char* kCookiesFile = "Cookie文件";
inline constexpr const char* kAcceptLanguage = "请求语言";
}  // namespace keys

// Defaults of the transfer limits. None of them cuts a real page: a video material of several
// hundred MB fits under the size limit and, even at 1 MB/s, under the time limit; real text
// compresses far less than 200:1, while a gzip bomb expands by about 1000:1 per layer.
inline constexpr int kDefaultMaxTransferSeconds = 1800;
inline constexpr int kDefaultMaxMaterialMegabytes = 1024;
inline constexpr int kDefaultMaxDecodedRatio = 200;
// Browsers open at most six connections to one host; the capture is as polite.
inline constexpr int kDefaultTransfersPerHost = 6;
// Following the links of a captured page to further pages of its site: off by default (one
// page per start page, as always); when on, this many link steps and at most this many pages.
inline constexpr int kMaxLinkDepth = 5;
inline constexpr int kDefaultLinkDepth = 1;
inline constexpr int kMaxPageCap = 10000;
inline constexpr int kDefaultPageCap = 50;

// The browser engine lays a page out as a desktop browser's window would: this wide and high
// (CSS pixels), unless the settings say otherwise. A page may also be loaded at several widths
// in turn (a phone's, a tablet's, a desktop's), at most kMaxPageWidths of them.
inline constexpr int kDefaultPageWidth = 1280;
inline constexpr int kDefaultPageHeight = 800;
inline constexpr int kMinPageSide = 200;
inline constexpr int kMaxPageSide = 7680;
inline constexpr std::size_t kMaxPageWidths = 8;

// A list of widths as typed ("375,768,1280": decimal numbers between commas, blanks allowed
// around them), in order with repeats left out; nullopt when a piece is no width within
// [kMinPageSide, kMaxPageSide], or there are none or more than kMaxPageWidths.
std::optional<std::vector<int>> parsePageWidths(const std::string& typed);
// The widths as the settings store them: "375,768,1280".
std::string pageWidthsText(const std::vector<int>& widths);

// Chinese first, then English, as a browser set up for a Chinese reader asks.
inline constexpr const char* kDefaultRequestLanguage = "zh-CN,zh;q=0.9,en;q=0.8";

// The default save root: the user's home directory, with a trailing "/".
std::string defaultSaveRoot();

// True when a save root text names no folder: empty or blanks only. Taken as it is, such a
// root would put every capture folder at the top of the file system ("/1_9_1", ...). Every
// place that accepts a save root (the settings file, the settings window, the command line)
// refuses it by this rule.
bool namesNoFolder(const std::string& saveRoot);

// $XDG_DATA_HOME/Pirnex/ when the notice file can be written there, else fallbackDataRoot().
std::string resolveDataRoot();
// ${TMPDIR:-/tmp}/Pirnex-<uid>/3d/, created level by level.
std::string fallbackDataRoot();
// DataRoot + "Pirnexsoft.p" when the data directory is writable, else
// ${TMPDIR:-/tmp}/Pirnex-<uid>/Corvath.txt.
std::string resolveSettingsFile();

// The key's value in section "Quenzil" (at most 10 239 bytes), or `fallback` when missing.
std::string readSetting(const std::string& settingsFile, const std::string& key,
                        const std::string& fallback = {});
// Stores one key; creates file and section when missing. False when the write failed.
bool writeSetting(const std::string& settingsFile, const std::string& key,
                  const std::string& value);
bool writeSetting(const std::string& settingsFile, const std::string& key, bool value);
bool settingIsTrue(const std::string& value);
// A whole decimal number in [low, high]; `fallback` for anything else (empty, signs, units).
int settingAsNumber(const std::string& value, int low, int high, int fallback);

struct Settings {
  bool rememberAddressesOption = true;  // every captured address joins the address history
  bool preprocessOption = false;
  bool customSaveRootOption = false;
  std::string saveRoot;
  bool skipSuffixOption = true;
  std::string skipSuffixList;  // encodeSkipList of the typed list, or of kSkippedWithSwitchOff
  bool localViewOption = true;
  bool offlineCheckOption = true;    // open the stored page from disk and report what fails
  bool reportOption = true;          // write the capture report (and the rendered snapshot)
  int maxTransferSeconds = kDefaultMaxTransferSeconds;      // per transfer, page included
  int maxMaterialMegabytes = kDefaultMaxMaterialMegabytes;  // per decoded body
  int maxDecodedRatio = kDefaultMaxDecodedRatio;            // decoded bytes per byte on the wire
  int transfersPerHost = kDefaultTransfersPerHost;           // transfers in flight to one host
  bool followLinksOption = false;  // also capture the pages of the site a page links to
  int linkDepth = kDefaultLinkDepth;  // link steps from a start page, 0..kMaxLinkDepth
  int maxPages = kDefaultPageCap;     // pages of one capture, 1..kMaxPageCap
  bool robotsOption = true;           // followed links obey the site's robots.txt
  int pageWidth = kDefaultPageWidth;    // the engine's page, in CSS pixels
  int pageHeight = kDefaultPageHeight;
  std::vector<int> pageWidths;  // widths to load the page at in turn; empty: pageWidth alone

  // The widths the engine lays the page out at, in order: pageWidths, else pageWidth.
  std::vector<int> layoutWidths() const {
    return pageWidths.empty() ? std::vector<int>{pageWidth} : pageWidths;
  }
  // A Netscape cookies.txt read into the capture's cookie jar before it starts; empty: none.
  std::string cookiesFile;
  // The Accept-Language every request sends (a text with a control byte, a byte outside ASCII
  // or more than 256 bytes is replaced by the default when sent).
  std::string acceptLanguage = kDefaultRequestLanguage;

  // The link steps a capture follows: 0 (start pages only) unless following is on.
  int followDepth() const { return followLinksOption ? linkDepth : 0; }

  // Reads every option from the file with its default; creates the save root.
  static Settings load(const std::string& settingsFile);
};

// The skip list as the capture consults it: the typed list (suffixes between "|") with one
// more "|" at each end, so that every suffix, the first and the last too, stands as "|suffix|".
std::string encodeSkipList(const std::string& typedList);

// True when the settings' skip list names `suffix` (ASCII case ignored). An empty suffix is
// named only by an empty item ("||").
bool isSkippedSuffix(const Settings& settings, const std::string& suffix);

// The process-wide holder of the settings file path and the current Settings snapshot.
class SettingsStore {
 public:
  explicit SettingsStore(std::string settingsFile);

  const std::string& file() const { return file_; }
  std::shared_ptr<const Settings> current() const;

  // Settings::load from the file, published as the new snapshot.
  void load();
  // Replaces only the save root of the snapshot (the normalised root a capture uses for the
  // rest of the run; it is not written to the file).
  void setSaveRoot(const std::string& saveRoot);
  // Publishes options that hold for this run only (command-line flags); nothing is written.
  void useForThisRun(const Settings& settings);

  std::string read(const std::string& key, const std::string& fallback = {}) const;
  bool write(const std::string& key, const std::string& value) const;
  bool write(const std::string& key, bool value) const;

 private:
  void publish(std::shared_ptr<const Settings> next);

  std::string file_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Settings> current_;
};

}  // namespace qz
