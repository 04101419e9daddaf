#include "preview/stored_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace qz {
namespace {

// O_NONBLOCK keeps a FIFO planted in the folder from hanging the open; only folders and
// regular files are ever kept, so it never matters for a read.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

enum class Kind { Missing, Folder, File };

struct Opened {
  Kind kind = Kind::Missing;
  OwnedDescriptor fd;
  std::uint64_t size = 0;
};

Opened openOne(int folder, const std::string& name) {
  Opened opened;
  OwnedDescriptor fd(::openat(folder, name.c_str(), kOpenFlags));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return opened;
  if (S_ISDIR(status.st_mode)) {
    opened.kind = Kind::Folder;
  } else if (S_ISREG(status.st_mode)) {
    opened.kind = Kind::File;
    opened.size = static_cast<std::uint64_t>(status.st_size);
  } else {
    return opened;
  }
  opened.fd = std::move(fd);
  return opened;
}

// Opens `pieces` one below the other from `base`; every piece but the last must be a folder.
// No pieces: `base` itself.
Opened openBeneath(int base, const std::vector<std::string>& pieces) {
  Opened current;
  current.kind = Kind::Folder;
  current.fd = OwnedDescriptor(::fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!current.fd.valid()) return Opened{};
  for (const std::string& piece : pieces) {
    if (current.kind != Kind::Folder) return Opened{};
    current = openOne(current.fd.get(), piece);
    if (current.kind == Kind::Missing) return Opened{};
  }
  return current;
}

Opened indexOf(int folder) {
  for (const char* index : {"index.htm", "index.html"}) {
    Opened page = openOne(folder, index);
    if (page.kind == Kind::File) return page;
  }
  return Opened{};
}

// Answers for what `pieces` found below `base`, or NotFound to look elsewhere.
LookupResult answerFor(int base, const std::vector<std::string>& pieces, bool endsInSlash) {
  LookupResult result;
  Opened found = openBeneath(base, pieces);
  if (found.kind == Kind::File && !endsInSlash) {
    result.outcome = LookupOutcome::File;
    result.file = std::move(found.fd);
    result.size = found.size;
    result.fileName = pieces.empty() ? std::string() : pieces.back();
  } else if (found.kind == Kind::Folder) {
    Opened page = indexOf(found.fd.get());
    if (page.kind != Kind::File) return result;
    if (!endsInSlash) {
      result.outcome = LookupOutcome::AddSlash;
      return result;
    }
    result.outcome = LookupOutcome::File;
    result.file = std::move(page.fd);
    result.size = page.size;
    result.fileName = "index.htm";
  }
  return result;
}

bool mayNameAnotherHost(const std::vector<std::string>& pieces) {
  return !pieces.empty() && pieces.front().front() != '.';
}

}  // namespace

OwnedDescriptor::~OwnedDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int OwnedDescriptor::release() { return std::exchange(fd_, -1); }

LookupResult lookUpStoredFile(int captureFolder, int hostFolder, const RequestPath& path) {
  const std::vector<std::string>* spellings[] = {&path.rawPieces, &path.decodedPieces};
  for (const auto* pieces : spellings) {
    LookupResult atRoot = answerFor(hostFolder, *pieces, path.endsInSlash);
    if (atRoot.outcome != LookupOutcome::NotFound) return atRoot;
  }
  for (const auto* pieces : spellings) {
    if (!mayNameAnotherHost(*pieces)) continue;
    // The first piece must be a folder: a file at the top of the capture folder is the
    // capture's own (log, file list), never part of a site.
    Opened host = openOne(captureFolder, pieces->front());
    if (host.kind != Kind::Folder) continue;
    const std::vector<std::string> below(pieces->begin() + 1, pieces->end());
    LookupResult answer = answerFor(host.fd.get(), below, path.endsInSlash);
    if (answer.outcome != LookupOutcome::NotFound) return answer;
  }
  return LookupResult{};
}

}  // namespace qz
