#include "store/batch_download.h"

#include <algorithm>
#include <unordered_map>
#include <cassert>
#include <utility>
#include <vector>

#include "address/address_tools.h"
#include "links/address_shape.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "store/capture_file.h"
#include "store/fetch_ledger.h"
#include "store/file_progress.h"
#include "store/local_paths.h"

namespace qz {
namespace {

// Characters that mark text from inline styles or scripts, or a call, rather than an address.
constexpr const char* kAddressRejects = "(),><{}|;";
// Characters no stored file name may hold; ":" also drops links with a scheme of their own.
constexpr const char* kNameRejects = "><|:\\/(){},;+";

bool containsAnyOf(const std::string& text, const char* characters) {
  return text.find_first_of(characters) != std::string::npos;
}

// Control bytes would reach file names and, through the log, the user's terminal.
bool containsControlBytes(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// An entry skipped for its control bytes is named in the log all the same, with those bytes
// in a visible form ("\x1b"), so that the log file never carries what a page meant for a
// terminal.
std::string withControlBytesShown(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0f];
  }
  return shown;
}

std::string withoutQueryAndFragment(std::string entry) {
  if (containsText(entry, "?")) entry = textBefore(entry, "?");
  if (containsText(entry, "#")) entry = textBefore(entry, "#");
  return entry;
}

// An address with a scheme of its own other than http or https (file:///usr/share/…, ftp://…)
// names nothing this capture may fetch; without this it would be read as a host "file".
bool hasOtherScheme(const std::string& address) {
  const std::size_t marker = address.find("://");
  if (marker == std::string::npos) return false;
  const std::string scheme = asciiLower(address.substr(0, marker));
  return scheme != "http" && scheme != "https";
}

bool namesExcludedHost(const std::string& entry) {
  for (const char* host : kExcludedHosts)
    if (containsText(entry, host, true)) return true;
  return false;
}

bool isStorableName(const std::string& name) {
  return !containsAnyOf(name, kNameRejects) && name.back() != '-' && name.back() != '?';
}

void reportTooLong(StoreContext& context, const std::string& address) {
  context.log.add("遭遇未知错误 " + address, LogColour::Red);
  ++context.tally.errorCount;
}

// A skipped entry is no error, but it was announced with its batch: its line says why it
// was not requested, so the outcomes of a batch add up to the count announced.
void reportSkipped(StoreContext& context, const std::string& entry, const char* reason) {
  context.log.add("跳过 " + (entry.empty() ? std::string("(空)") : withControlBytesShown(entry)) +
                      " 原因: " + reason,
                  LogColour::Grey);
  ++context.tally.skippedCount;
}

EntryVerdict skipped(Material& material, const char* reason) {
  material.skipReason = reason;
  return EntryVerdict::Skipped;
}

// Recorded whether or not the file gets stored, so the re-analysis reads it in any case; but
// only the first time this capture meets the address.
void recordForReanalysis(CaptureTally& tally, const Material& material) {
  const AnalysedKind kind = analysedKindOfSuffix(material.suffix);
  if (kind == AnalysedKind::None) return;
  if (!tally.recordedForReanalysis.insert(material.address).second) return;
  (kind == AnalysedKind::Stylesheet ? tally.stylesheetList : tally.scriptList)
      .push_back(material.address);
}

// Problems are reported but not counted: the write that follows fails and is counted.
void prepareMaterialDirectory(StoreContext& context, const std::string& directory) {
  const int code = createFolderBelow(context.captureFolder, directory);
  if (code == kDirectoryCreated)
    context.log.add("创建目录成功 " + directory, LogColour::Black);
  else if (code == kDirectoryBadPath)
    context.log.add("创建目录失败 " + directory, LogColour::Red);
  else if (code != kDirectoryAccessDenied && code != kDirectoryExists)
    context.log.add("创建目录未知的值 Code:" + std::to_string(code) + " " + directory,
                    LogColour::Red);
}

RequestHeaders headersOf(const StoreContext& context, const Material& material,
                         const NamedBy* namedBy) {
  return requestHeadersFor(material.address, namedBy ? *namedBy : context.page,
                           requestKindOfSuffix(material.suffix));
}

CaptureFileResult storeMaterial(StoreContext& context, const std::string& entry,
                                const Material& material, const NamedBy* namedBy) {
  context.log.add("正在下载 " + entry, LogColour::Red);
  context.log.add("网络地址 " + material.address, LogColour::Black);
  recordForReanalysis(context.tally, material);

  const std::string directory = localDirectoryOf(material.address, context.captureFolder);
  const std::string path = localFilePath(directory, material.name);
  const CaptureFileSource source{
      [&] {
        beforeWaiting(context);
        return context.ledger.await(material.address, headersOf(context, material, namedBy));
      },
      [&](const std::string& target, const FetchOutcome& fetched) {
        return StoredFile{context.ledger.publish(material.address, target), fetched.bytes};
      },
      [&] { prepareMaterialDirectory(context, directory); }};
  const CaptureFileResult result =
      storeCaptureFile(context, CaptureFileRole::Material, material.address, path, source);
  switch (result) {
    case CaptureFileResult::Stored:
      context.tally.localFileOf.emplace(material.address, path);
      if (asciiLower(material.suffix) == "css")
        context.tally.writtenStylesheets.emplace_back(material.address, path);
      break;
    // The local view points the page at a file found there as well as at one written now.
    case CaptureFileResult::AlreadyThere:
      context.tally.localFileOf.emplace(material.address, path);
      break;
    case CaptureFileResult::Failed:
    case CaptureFileResult::FailedBefore: break;
  }
  return result;
}

// How the entries of one batch ended. Each entry ends exactly one way, so the outcomes add up
// to the entries announced; a batch whose outcomes do not is a fault of this program, and
// says so in the log rather than leaving a count unexplained.
struct BatchOutcomes {
  std::size_t stored = 0, alreadyThere = 0, failed = 0, skipped = 0;

  void add(EntryVerdict verdict, CaptureFileResult result) {
    if (verdict == EntryVerdict::Skipped) ++skipped;
    else if (verdict == EntryVerdict::TooLong) ++failed;
    else if (result == CaptureFileResult::Stored) ++stored;
    else if (result == CaptureFileResult::AlreadyThere) ++alreadyThere;
    else ++failed;
  }
  std::size_t total() const { return stored + alreadyThere + failed + skipped; }
};

void checkOutcomesAddUp(StoreContext& context, const BatchOutcomes& outcomes,
                        std::size_t announced) {
  if (outcomes.total() == announced) return;
  context.log.add("内部错误: 一批 " + std::to_string(announced) + " 个地址只有 " +
                      std::to_string(outcomes.total()) + " 个结果",
                  LogColour::Red);
  assert(outcomes.total() == announced);
}

// Names a material to the ledger ahead of need, unless its file will not be fetched anyway.
void prefetchMaterial(StoreContext& context, const Material& material, const NamedBy* namedBy) {
  const std::string path =
      localFilePath(localDirectoryOf(material.address, context.captureFolder), material.name);
  if (liesInsideFolder(path, context.captureFolder) && !pathExists(path))
    context.ledger.prefetch(material.address, 0, headersOf(context, material, namedBy));
}

// Which entries of `list` the batch will handle (a material to store, or an entry refused as
// too long), by the settings of now; with the ledger running ahead, names those materials to
// it as well. One classification of each entry serves both, so counting costs no extra pass
// when the capture runs ahead. Stops early, with the rest unmarked, on a stop request.
std::vector<bool> surveyBatch(StoreContext& context, const ResourceList& list,
                              const std::string& base, BatchEntries entries,
                              const NamedBy* namedBy) {
  std::vector<bool> handled(list.size(), false);
  const std::shared_ptr<const Settings> settings = context.settings.current();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (context.stopRequested()) break;
    std::string entry = list[i];
    Material material;
    const EntryVerdict verdict = classifyEntry(entry, base, *settings, entries, material);
    handled[i] = verdict != EntryVerdict::Skipped;
    if (verdict == EntryVerdict::Material && context.ledger.runsAhead())
      prefetchMaterial(context, material, namedBy);
  }
  return handled;
}

// Takes the lines of the entries a batch does not log one by one.
class WithheldLines : public LogWriter {
 public:
  void add(const std::string&, LogColour) override {}
};

// The entries of one address a batch met beyond kRepeatsLoggedInFull: handled like the ones
// before them (stored once, counted, a failure counted again), their lines left out and
// summed up in one line when the batch ends, so that a file naming one address tens of
// thousands of times writes a few lines, not tens of thousands.
class RepeatedEntries {
 public:
  explicit RepeatedEntries(StoreContext& context)
      : context_(context),
        quiet_{context.captureFolder, context.fileListPath, context.tally, withheld_,
               context.ledger,        context.settings,    context.stop,  context.progress,
               context.page} {}

  // The context to handle the entry of `address` with: the batch's own, or a quiet one.
  StoreContext& contextFor(const std::string& address, const std::string& entry) {
    Repeat& repeat = repeats_[address];
    if (++repeat.met <= kRepeatsLoggedInFull) return context_;
    if (repeat.met == kRepeatsLoggedInFull + 1) {
      repeat.entry = entry;
      folded_.push_back(address);
    }
    return quiet_;
  }

  // Called after a quiet entry was handled, with the errors counted before it.
  void noteQuietErrors(const std::string& address, std::int64_t errorsBefore) {
    repeats_[address].errors += context_.tally.errorCount - errorsBefore;
  }

  // An entry of `address` whose file is now in place (stored by it or found there): a later
  // entry of it would only find it there again, which changes no count, so a quiet one is
  // not handled at all; walking a deep folder path for each of thousands of repeats cost
  // seconds.
  void noteFileInPlace(const std::string& address) { repeats_[address].inPlace = true; }
  bool needsNoHandling(const std::string& address, const StoreContext& handling) const {
    if (&handling == &context_) return false;
    const auto known = repeats_.find(address);
    return known != repeats_.end() && known->second.inPlace;
  }

  void logFolded() {
    for (const std::string& address : folded_) {
      const Repeat& repeat = repeats_[address];
      std::string line = "同一批中的 " + repeat.entry + " 另有 " +
                         std::to_string(repeat.met - kRepeatsLoggedInFull) + " 次未逐条记录";
      if (repeat.errors > 0) line += ", 其中 " + std::to_string(repeat.errors) + " 次失败";
      context_.log.add(line, repeat.errors > 0 ? LogColour::Orange : LogColour::Grey);
    }
  }

 private:
  struct Repeat {
    std::size_t met = 0;
    std::int64_t errors = 0;
    bool inPlace = false;
    std::string entry;  // as the first entry left out wrote it
  };
  StoreContext& context_;
  WithheldLines withheld_;
  StoreContext quiet_;
  std::unordered_map<std::string, Repeat> repeats_;
  std::vector<std::string> folded_;  // in the order they were first left out
};

}  // namespace

AnalysedKind analysedKindOfSuffix(const std::string& suffix) {
  const std::string lower = asciiLower(suffix);
  if (lower == "css") return AnalysedKind::Stylesheet;
  if (lower == "js" || lower == "mjs") return AnalysedKind::Script;
  return AnalysedKind::None;
}

AnalysedKind analysedKindOf(const std::string& address) {
  return analysedKindOfSuffix(suffixOf(fileNameOf(address)));
}

EntryVerdict classifyEntry(std::string& entry, const std::string& base, const Settings& settings,
                           BatchEntries entries, Material& material) {
  const bool foundInText = entries == BatchEntries::FoundInText;
  if (foundInText && !containsText(entry, ".")) return skipped(material, "不含点号, 不是文件");
  ResolvedAddress resolved = resolveAddress(base, withoutQueryAndFragment(entry));
  entry = std::move(resolved.quoteFreeReference);
  material.address = std::move(resolved.address);
  if (foundInText && containsAnyOf(material.address, kAddressRejects))
    return skipped(material, "含有代码的字符");
  if (entry.size() > kMaxEntryBytes) return EntryVerdict::TooLong;
  if (foundInText && cannotBeAddress(entry)) return skipped(material, "形状是代码, 不是地址");
  if (namesExcludedHost(entry)) return skipped(material, "排除的站点");
  if (containsControlBytes(material.address)) return skipped(material, "含有控制字符");
  if (hasOtherScheme(material.address)) return skipped(material, "不下载的协议");
  material.name = fileNameOf(material.address);
  if (material.name.empty()) return skipped(material, "没有文件名");
  if (!isStorableName(material.name)) return skipped(material, "文件名不能保存");
  material.suffix = suffixOf(material.name);
  if (foundInText && material.suffix.size() > kMaxSuffixBytes)
    return skipped(material, "后缀超过 7 个字节");
  if (isSkippedSuffix(settings, material.suffix)) return skipped(material, "后缀在不下载列表中");
  return EntryVerdict::Material;
}

void prefetchBatch(StoreContext& context, const ResourceList& list, const std::string& base,
                   BatchEntries entries,
                   const std::function<void(const std::string& address)>& onMaterial,
                   const NamedBy* namedBy) {
  if (!context.ledger.runsAhead()) return;
  const std::shared_ptr<const Settings> settings = context.settings.current();
  for (std::string entry : list) {
    if (context.stopRequested()) return;
    Material material;
    if (classifyEntry(entry, base, *settings, entries, material) != EntryVerdict::Material)
      continue;
    if (onMaterial) onMaterial(material.address);
    prefetchMaterial(context, material, namedBy);
  }
}

void downloadBatch(StoreContext& context, ResourceList& list, const std::string& base,
                   BatchEntries entries, const NamedBy* namedBy) {
  const std::vector<bool> expected = surveyBatch(context, list, base, entries, namedBy);
  expectFiles(context, std::count(expected.begin(), expected.end(), true));
  RepeatedEntries repeats(context);
  BatchOutcomes outcomes;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (context.stopRequested()) return;
    std::string& entry = list[i];
    Material material;
    // Read anew for every entry: the settings window may replace the list during a capture.
    const EntryVerdict verdict =
        classifyEntry(entry, base, *context.settings.current(), entries, material);
    const bool handled = verdict != EntryVerdict::Skipped;
    // The skip list changed since the survey: the files known follow what the walk does.
    if (handled != expected[i]) context.tally.filesKnown += handled ? 1 : -1;
    if (!handled) {
      reportSkipped(context, entry, material.skipReason);
      outcomes.add(verdict, CaptureFileResult::Failed);
      continue;
    }
    StoreContext& handling = repeats.contextFor(material.address, entry);
    const std::int64_t errorsBefore = context.tally.errorCount;
    CaptureFileResult result = CaptureFileResult::Failed;
    if (verdict == EntryVerdict::TooLong) {
      reportTooLong(handling, material.address);
    } else if (repeats.needsNoHandling(material.address, handling)) {
      result = CaptureFileResult::AlreadyThere;
    } else {
      result = storeMaterial(handling, entry, material, namedBy);
      if (result != CaptureFileResult::Failed && result != CaptureFileResult::FailedBefore)
        repeats.noteFileInPlace(material.address);
    }
    outcomes.add(verdict, result);
    if (&handling != &context) repeats.noteQuietErrors(material.address, errorsBefore);
    finishFile(context);
  }
  repeats.logFolded();
  checkOutcomesAddUp(context, outcomes, list.size());
}

}  // namespace qz
