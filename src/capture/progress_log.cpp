#include "capture/progress_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/files.h"
#include "platform/text.h"

namespace qz {

std::string timeStampOf(const std::tm& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "【%d/%02d/%02d %02d:%02d:%02d】", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

std::string timeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  return timeStampOf(local);
}

std::string formatSize(std::int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " 字节";
  // bytes / 1024 is exact in a double (a power of two), and so are its tenths' rounding
  // inputs for any count a disk holds, so std::round rounds the true value half away from zero.
  const double kib = static_cast<double>(bytes) / 1024.0;
  if (std::trunc(kib) > 1000) return std::to_string(static_cast<std::int64_t>(std::round(kib))) + " KB";
  const auto tenths = static_cast<std::int64_t>(std::round(kib * 10));
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " KB";
}

ProgressLog::~ProgressLog() {
  if (logFile_ >= 0) ::close(logFile_);
}

void ProgressLog::setLogFilePath(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (path == logFilePath_) return;
  if (logFile_ >= 0) ::close(logFile_);
  logFile_ = -1;
  logFilePath_ = path;
}

std::string ProgressLog::logFilePath() const {
  std::lock_guard lock(mutex_);
  return logFilePath_;
}

void ProgressLog::setByteLimit(std::uint64_t limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

bool ProgressLog::admit(std::size_t lineBytes, bool& firstLeftOut) {
  if (limit_ == 0 || written_ + lineBytes <= limit_) {
    written_ += lineBytes;
    return true;
  }
  firstLeftOut = leftOutLines_ == 0;
  ++leftOutLines_;
  leftOutBytes_ += lineBytes;
  return false;
}

void ProgressLog::add(const std::string& message, LogColour colour) {
  const std::string stamp = timeStamp();
  const std::string text = textUpToZero(message);
  bool firstLeftOut = false;
  bool admitted = false;
  {
    std::lock_guard lock(mutex_);
    admitted = admit(stamp.size() + text.size() + 2, firstLeftOut);
  }
  if (admitted) {
    write(stamp, text, colour);
  } else if (firstLeftOut) {
    write(stamp, "日志已达 " + formatSize(static_cast<std::int64_t>(limit_)) +
                     " 的上限, 此后的行不再逐条记录, 直到结束时的汇总",
          LogColour::Orange);
  }
}

void ProgressLog::endLimit() {
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  {
    std::lock_guard lock(mutex_);
    lines = std::exchange(leftOutLines_, 0);
    bytes = std::exchange(leftOutBytes_, 0);
    limit_ = 0;
  }
  if (lines == 0) return;
  add("日志略去了 " + std::to_string(lines) + " 行 (" +
          formatSize(static_cast<std::int64_t>(bytes)) + ")",
      LogColour::Orange);
}

void ProgressLog::write(const std::string& stamp, const std::string& text, LogColour colour) {
  {
    std::lock_guard lock(mutex_);
    // Opened again at the next line when it could not be opened (yet).
    if (logFile_ < 0 && !logFilePath_.empty())
      logFile_ = ::open(logFilePath_.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (logFile_ >= 0) writeToDescriptor(logFile_, stamp + text + "\r\n");
  }
  if (sink_) sink_->showLogLine(stamp, text, colour);
}

}  // namespace qz
