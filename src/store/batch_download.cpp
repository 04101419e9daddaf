#include "store/batch_download.h"

#include <algorithm>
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
  return !name.empty() && !containsAnyOf(name, kNameRejects) && name.back() != '-' &&
         name.back() != '?';
}

void reportTooLong(StoreContext& context, const std::string& address) {
  context.log.add("遭遇未知错误 " + address, LogColour::Red);
  ++context.tally.errorCount;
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
std::string prepareMaterialDirectory(StoreContext& context, const std::string& address) {
  const std::string directory = localDirectoryOf(address, context.captureFolder);
  const int code = createFolderBelow(context.captureFolder, directory);
  if (code == kDirectoryCreated)
    context.log.add("创建目录成功 " + directory, LogColour::Black);
  else if (code == kDirectoryBadPath)
    context.log.add("创建目录失败 " + directory, LogColour::Red);
  else if (code != kDirectoryAccessDenied && code != kDirectoryExists)
    context.log.add("创建目录未知的值 Code:" + std::to_string(code) + " " + directory,
                    LogColour::Red);
  return directory;
}

RequestHeaders headersOf(const StoreContext& context, const Material& material,
                         const NamedBy* namedBy) {
  return requestHeadersFor(material.address, namedBy ? *namedBy : context.page,
                           requestKindOfSuffix(material.suffix));
}

void storeMaterial(StoreContext& context, const std::string& entry, const Material& material,
                   const NamedBy* namedBy) {
  context.log.add("正在下载 " + entry, LogColour::Red);
  context.log.add("网络地址 " + material.address, LogColour::Black);
  recordForReanalysis(context.tally, material);

  const std::string directory = prepareMaterialDirectory(context, material.address);
  const std::string path = localFilePath(directory, material.name);
  const CaptureFileSource source{
      [&] {
        beforeWaiting(context);
        return context.ledger.await(material.address, headersOf(context, material, namedBy));
      },
      [&](const std::string& target, const FetchOutcome& fetched) {
        return StoredFile{context.ledger.publish(material.address, target), fetched.bytes};
      }};
  switch (storeCaptureFile(context, CaptureFileRole::Material, material.address, path, source)) {
    case CaptureFileResult::Stored:
      context.tally.localFileOf.emplace(material.address, path);
      if (asciiLower(material.suffix) == "css")
        context.tally.writtenStylesheets.emplace_back(material.address, path);
      return;
    // The local view points the page at a file found there as well as at one written now.
    case CaptureFileResult::AlreadyThere:
      context.tally.localFileOf.emplace(material.address, path);
      return;
    case CaptureFileResult::Failed: return;
  }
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
  if (foundInText && !containsText(entry, ".")) return EntryVerdict::Skipped;
  ResolvedAddress resolved = resolveAddress(base, withoutQueryAndFragment(entry));
  entry = std::move(resolved.quoteFreeReference);
  material.address = std::move(resolved.address);
  if (foundInText && containsAnyOf(material.address, kAddressRejects))
    return EntryVerdict::Skipped;
  if (entry.size() > kMaxEntryBytes) return EntryVerdict::TooLong;
  if (foundInText && cannotBeAddress(entry)) return EntryVerdict::Skipped;
  if (namesExcludedHost(entry) || containsControlBytes(material.address) ||
      hasOtherScheme(material.address))
    return EntryVerdict::Skipped;
  material.name = fileNameOf(material.address);
  if (!isStorableName(material.name)) return EntryVerdict::Skipped;
  material.suffix = suffixOf(material.name);
  if ((foundInText && material.suffix.size() > kMaxSuffixBytes) ||
      isSkippedSuffix(settings, material.suffix))
    return EntryVerdict::Skipped;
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
    if (verdict == EntryVerdict::TooLong) reportTooLong(context, material.address);
    if (verdict == EntryVerdict::Material) storeMaterial(context, entry, material, namedBy);
    if (handled) finishFile(context);
  }
}

}  // namespace qz
