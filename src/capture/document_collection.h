#pragma once
// Preprocessing mode collects the page's materials from the live document of a browser
// instead of searching the source text: five element kinds, in a fixed order, each with its
// count line and one batch download; then the addresses the browser itself requested while
// the page loaded that no earlier batch stored (fonts, fetched data, workers, ...) as one
// more batch.
#include <map>
#include <string>
#include <vector>

#include "capture/capture_job.h"

namespace qz {

// One element's properties ("href", "src", "name", "value") as the document returned them;
// a property the element does not have is missing or empty.
using ElementProperties = std::map<std::string, std::string>;

// The named property of an element, or the empty text when it has none.
std::string elementProperty(const ElementProperties& element, const std::string& name);

// Where the elements come from: the browser's document, reached from the capture thread.
// A document that cannot be reached answers every query with no elements.
class ElementSource {
 public:
  virtual ~ElementSource() = default;
  virtual std::vector<ElementProperties> elementsByTagName(const std::string& tagName) = 0;
};

// The http and https addresses the browser requested for the page while it loaded (the page's
// own address excluded), in the order it asked, each once. Read from the capture thread.
class RequestSource {
 public:
  virtual ~RequestSource() = default;
  virtual std::vector<std::string> requestedAddresses() = 0;
};

inline constexpr const char* kRequestedCountSuffix = " 个浏览器请求的文件需要被下载";

// Walks "a"/href, "img"/src, "script"/src, "link"/href and "param" named "movie"/value.
// `source` may be null (no document): every kind then counts 0 and the capture goes on.
// Then, when `requests` is given, the requested addresses other than the page, one per stored
// file (compared without "?" and "#" parts, as the batch stores them), leaving out those whose
// file an earlier batch stored, as a batch of browser-requested entries with its count line;
// no line when there is none.
void collectFromDocument(ElementSource* source, RequestSource* requests,
                         const std::string& workingAddress, StoreContext& context);

// Names to the ledger, ahead of collectFromDocument, what the document and the requests show
// so far, so that the transfers run while the page is still awaited. Logs, counts and stores
// nothing; what is named and later not collected is fetched and left unstored.
void hintFromDocument(ElementSource* source, RequestSource* requests,
                      const std::string& workingAddress, StoreContext& context);

class DocumentCollector : public MaterialCollector {
 public:
  explicit DocumentCollector(ElementSource* source, RequestSource* requests = nullptr)
      : source_(source), requests_(requests) {}
  void setRequestSource(RequestSource* requests) { requests_ = requests; }
  void collect(const std::string& pageText, const std::string& workingAddress,
               StoreContext& context) override;

 protected:
  ElementSource* source_;
  RequestSource* requests_;
};

}  // namespace qz
