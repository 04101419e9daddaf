#include "settings/settings_store.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "address/address_tools.h"
#include "platform/files.h"
#include "platform/places.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace qz {
namespace {

std::string primaryDataRoot() { return dataHomeDirectory() + "Pirnex/"; }

// True when `path` is a regular file (not a link) holding exactly `expected`. Reads no more
// than the expected size, whatever the file has grown to.
bool regularFileHolds(const std::string& path, const std::string& expected) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::size_t>(info.st_size) == expected.size();
  if (same) {
    std::string bytes(expected.size(), '\0');
    same = ::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
           bytes == expected;
  }
  ::close(fd);
  return same;
}

// Creates the primary data directory and puts the notice file into it. Every start of either
// program comes here, so a notice already in place is left alone: writing it anew would be a
// rename over the old file, which the file system answers by writing the file out again. The
// folder must still take new files (the settings are written there), as writing the notice
// proved before.
bool preparePrimaryDataRoot() {
  const std::string root = primaryDataRoot();
  createDirectoryTree(root);
  const std::string notice = root + kNoticeFileName;
  if (regularFileHolds(notice, kNoticeText)) return ::access(root.c_str(), W_OK | X_OK) == 0;
  return writeFileAtomically(notice, kNoticeText);
}

bool isPrivateFolder(const std::string& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

// The per-user temporary folder holds the fallbacks; it is private to its user. The temporary
// directory is shared with other users, who could have made that name first (a folder of
// theirs, or a link into one) to read or steer our settings: such a folder is never used, and a
// fresh private one with a random name takes its place for this run.
std::string preparedUserTemporaryFolder() {
  std::string folder = userTemporaryFolder();
  ::mkdir(folder.c_str(), 0700);
  if (isPrivateFolder(folder)) return folder;
  std::string pattern = folder.substr(0, folder.size() - 1) + "-XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern + "/" : folder;
}

}  // namespace

std::string defaultSaveRoot() { return homeDirectory(); }

bool namesNoFolder(const std::string& saveRoot) { return trimBlanks(saveRoot).empty(); }

namespace {

// The folder the user chose, or the default when the stored text names none.
std::string customSaveRoot(const std::string& stored) {
  return namesNoFolder(stored) ? defaultSaveRoot() : stored;
}

}  // namespace

std::string fallbackDataRoot() {
  const std::string root = preparedUserTemporaryFolder() + "3d/";
  ::mkdir(root.c_str(), 0700);
  return root;
}

std::string resolveDataRoot() {
  return preparePrimaryDataRoot() ? primaryDataRoot() : fallbackDataRoot();
}

std::string resolveSettingsFile() {
  if (preparePrimaryDataRoot()) return primaryDataRoot() + kSettingsFileName;
  return preparedUserTemporaryFolder() + kFallbackSettingsFileName;
}

std::string readSetting(const std::string& settingsFile, const std::string& key,
                        const std::string& fallback) {
  return readProfileString(settingsFile, kSettingsSection, key, fallback);
}

bool writeSetting(const std::string& settingsFile, const std::string& key,
                  const std::string& value) {
  return writeProfileString(settingsFile, kSettingsSection, key, value);
}

bool writeSetting(const std::string& settingsFile, const std::string& key, bool value) {
  return writeSetting(settingsFile, key, std::string(value ? kTrueText : kFalseText));
}

bool settingIsTrue(const std::string& value) { return value == kTrueText; }

int settingAsNumber(const std::string& value, int low, int high, int fallback) {
  if (value.empty() || value.size() > 9) return fallback;
  int number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return fallback;
    number = number * 10 + (c - '0');
  }
  return number >= low && number <= high ? number : fallback;
}

Settings Settings::load(const std::string& settingsFile) {
  // Read once: every key below is looked up in the same bytes (a missing file reads as none).
  std::string bytes;
  if (!readWholeFile(settingsFile, bytes)) bytes.clear();
  auto read = [&](const char* key, const std::string& fallback = {}) {
    return readProfileStringIn(bytes, kSettingsSection, key, fallback);
  };
  Settings settings;
  settings.rememberAddressesOption = settingIsTrue(read(keys::kRememberAddresses, kTrueText));
  settings.preprocessOption = settingIsTrue(read(keys::kPreprocess));
  settings.customSaveRootOption = settingIsTrue(read(keys::kCustomSaveRoot));
  settings.saveRoot = settings.customSaveRootOption
                          ? customSaveRoot(read(keys::kSaveRootPath, defaultSaveRoot()))
                          : defaultSaveRoot();
  createDirectoryTree(settings.saveRoot);
  settings.skipSuffixOption = settingIsTrue(read(keys::kSkipSuffixSwitch, kTrueText));
  const std::string list =
      settings.skipSuffixOption ? read(keys::kSkipSuffixes, kDefaultSkipSuffixes)
                                : kSkippedWithSwitchOff;
  settings.skipSuffixList = encodeSkipList(list);
  settings.localViewOption = settingIsTrue(read(keys::kLocalView, kTrueText));
  settings.offlineCheckOption = settingIsTrue(read(keys::kOfflineCheck, kTrueText));
  settings.reportOption = settingIsTrue(read(keys::kCaptureReport, kTrueText));
  auto number = [&](const char* key, int low, int high, int fallback) {
    return settingAsNumber(read(key), low, high, fallback);
  };
  settings.maxTransferSeconds =
      number(keys::kMaxTransferSeconds, 1, 30 * 24 * 3600, kDefaultMaxTransferSeconds);
  settings.maxMaterialMegabytes =
      number(keys::kMaxMaterialMegabytes, 1, 1024 * 1024, kDefaultMaxMaterialMegabytes);
  settings.maxDecodedRatio = number(keys::kMaxDecodedRatio, 1, 1000000, kDefaultMaxDecodedRatio);
  settings.transfersPerHost = number(keys::kTransfersPerHost, 1, 64, kDefaultTransfersPerHost);
  settings.followLinksOption = settingIsTrue(read(keys::kFollowLinks));
  settings.linkDepth = number(keys::kLinkDepth, 0, kMaxLinkDepth, kDefaultLinkDepth);
  settings.maxPages = number(keys::kMaxPages, 1, kMaxPageCap, kDefaultPageCap);
  settings.robotsOption = settingIsTrue(read(keys::kObeyRobots, kTrueText));
  settings.pageWidth = number(keys::kPageWidth, kMinPageSide, kMaxPageSide, kDefaultPageWidth);
  settings.pageHeight =
      number(keys::kPageHeight, kMinPageSide, kMaxPageSide, kDefaultPageHeight);
  settings.pageWidths = parsePageWidths(read(keys::kPageWidths)).value_or(std::vector<int>{});
  settings.cookiesFile = read(keys::kCookiesFile);
  settings.acceptLanguage = read(keys::kAcceptLanguage, kDefaultRequestLanguage);
  return settings;
}

std::optional<std::vector<int>> parsePageWidths(const std::string& typed) {
  std::vector<int> widths;
  std::size_t start = 0;
  while (start <= typed.size()) {
    std::size_t end = typed.find(',', start);
    if (end == std::string::npos) end = typed.size();
    std::string piece = typed.substr(start, end - start);
    const auto first = piece.find_first_not_of(" \t");
    const auto last = piece.find_last_not_of(" \t");
    piece = first == std::string::npos ? std::string() : piece.substr(first, last - first + 1);
    const int width = settingAsNumber(piece, kMinPageSide, kMaxPageSide, 0);
    if (width == 0) return std::nullopt;
    if (std::find(widths.begin(), widths.end(), width) == widths.end()) {
      if (widths.size() == kMaxPageWidths) return std::nullopt;
      widths.push_back(width);
    }
    start = end + 1;
  }
  return widths;
}

std::string pageWidthsText(const std::vector<int>& widths) {
  std::string text;
  for (int width : widths) text += (text.empty() ? "" : ",") + std::to_string(width);
  return text;
}

std::string encodeSkipList(const std::string& typedList) { return "|" + typedList + "|"; }

bool isSkippedSuffix(const Settings& settings, const std::string& suffix) {
  return containsText(settings.skipSuffixList, "|" + suffix + "|", true);
}

SettingsStore::SettingsStore(std::string settingsFile)
    : file_(std::move(settingsFile)), current_(std::make_shared<const Settings>()) {}

std::shared_ptr<const Settings> SettingsStore::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void SettingsStore::publish(std::shared_ptr<const Settings> next) {
  std::lock_guard lock(mutex_);
  current_ = std::move(next);
}

void SettingsStore::load() { publish(std::make_shared<const Settings>(Settings::load(file_))); }

void SettingsStore::setSaveRoot(const std::string& saveRoot) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<Settings>(*current_);
  next->saveRoot = saveRoot;
  current_ = std::move(next);
}

void SettingsStore::useForThisRun(const Settings& settings) {
  publish(std::make_shared<const Settings>(settings));
}

std::string SettingsStore::read(const std::string& key, const std::string& fallback) const {
  return readSetting(file_, key, fallback);
}

bool SettingsStore::write(const std::string& key, const std::string& value) const {
  return writeSetting(file_, key, value);
}

bool SettingsStore::write(const std::string& key, bool value) const {
  return writeSetting(file_, key, value);
}

}  // namespace qz
