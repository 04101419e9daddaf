#pragma once
// The batch download: the only place where materials are fetched. Each entry of a list is
// filtered, resolved against the base address of the text it was found in, and stored under
// the path that mirrors its address in the capture folder.
#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "links/resource_list.h"
#include "store/capture_record.h"

namespace qz {

struct Settings;

// Pages embed the scripts of these two outside services nearly everywhere; they are no part
// of a page's own design, so an entry naming either host (ASCII case ignored) is dropped.
//   "cnzz.com"               - a web-analytics counter service (visitor statistics)
//   "googlesyndication.com"  - an advertising-script service (ad loader scripts)
inline constexpr std::array<const char*, 2> kExcludedHosts = {"cnzz.com",
                                                              "googlesyndication.com"};

inline constexpr std::size_t kMaxEntryBytes = 200;   // longer entries are refused as errors
inline constexpr std::size_t kMaxSuffixBytes = 7;    // longer suffixes are skipped (with a line)
// Entries of one address in one batch logged one by one; those beyond are handled alike but
// summed up in one line after the batch (a page naming one picture a few times logs as ever).
inline constexpr std::size_t kRepeatsLoggedInFull = 100;

// How the entries of a batch are told from text. Entries found by a pattern in page text may be
// pieces of script or style; entries a browser actually requested are addresses for certain,
// so the characters that mark text and the suffix length do not rule them out. The user's skip
// list, the excluded hosts, the storable-name rules and every safety rule hold for both.
enum class BatchEntries { FoundInText, RequestedByBrowser };

struct Material {
  std::string address;  // absolute
  std::string name;
  std::string suffix;
  const char* skipReason = "";  // why the entry is skipped, for its log line
};

enum class EntryVerdict { Skipped, TooLong, Material };

// Which re-analysis reads a stored file, told by its suffix as the batches record it: "css"
// for the stylesheets, "js" and "mjs" (the name modules are given where the server must tell
// them from other scripts) for the scripts, ASCII case ignored. The batches, the run-ahead and
// the memory bound of analysed bodies all ask this one question.
enum class AnalysedKind { Stylesheet, Script, None };
AnalysedKind analysedKindOfSuffix(const std::string& suffix);
AnalysedKind analysedKindOf(const std::string& address);

// What one entry of a batch is: skipped (material.skipReason says why), refused as too long (an
// error), or a material to store. The entry is left cut at "?" and "#" and without quotes, as the batch
// logs it. Pure: no log, no disk, no network.
EntryVerdict classifyEntry(std::string& entry, const std::string& base, const Settings& settings,
                           BatchEntries entries, Material& material);

// Names the materials of `list` to the ledger ahead of need, so their transfers run while the
// capture handles what comes before them. Changes nothing the capture logs, counts or stores.
// `onMaterial`, when given, hears the address of every entry that is a material. `namedBy`
// says who named the entries (their Referer); null: the page being captured.
void prefetchBatch(StoreContext& context, const ResourceList& list, const std::string& base,
                   BatchEntries entries = BatchEntries::FoundInText,
                   const std::function<void(const std::string& address)>& onMaterial = {},
                   const NamedBy* namedBy = nullptr);

// Walks `list` in order, rewriting entries in place (cut at "?" and "#", quotes removed).
// Every entry leaves one outcome: a skipped one a grey line with its reason (counted in
// skippedCount, not as an error); stored ones are logged, counted and listed in the file list;
// stylesheets and scripts that pass the filters are recorded for re-reading. The entries it
// will handle are added to the files known before the walk, and each one handled is a file
// finished (file_progress.h). Entries of one address beyond kRepeatsLoggedInFull leave no
// lines of their own; one line after the walk says how many there were (and how many failed).
// Leaves the batch before the next entry once a stop is requested. Each request carries the
// Referer of `namedBy` (null: the page being captured) and the Accept of its kind, told by the
// suffix.
void downloadBatch(StoreContext& context, ResourceList& list, const std::string& base,
                   BatchEntries entries = BatchEntries::FoundInText,
                   const NamedBy* namedBy = nullptr);

}  // namespace qz
