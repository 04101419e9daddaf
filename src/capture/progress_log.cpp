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

namespace {

// A zero byte in a message (an address a hostile list or page gave) would end the line for
// whoever reads it as text; it is shown as "\x00" and the line keeps what follows it.
std::string withZeroBytesShown(const std::string& message) {
  if (message.find('\0') == std::string::npos) return message;
  std::string text;
  text.reserve(message.size() + 8);
  for (const char c : message) {
    if (c == '\0') text += "\\x00";
    else text += c;
  }
  return text;
}

}  // namespace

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
  const std::string text = withZeroBytesShown(message);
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
  std::string path;  // of a log file that could not take the line
  std::string why;
  {
    std::lock_guard lock(mutex_);
    // Opened again at the next line when it could not be opened (yet).
    if (logFile_ < 0 && !logFilePath_.empty())
      logFile_ = ::open(logFilePath_.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (!logFilePath_.empty() &&
        (logFile_ < 0 || !writeToDescriptor(logFile_, stamp + text + "\r\n"))) {
      path = logFilePath_;
      why = withErrnoText("写入失败");
    }
  }
  if (sink_) sink_->showLogLine(stamp, text, colour);
  if (!path.empty()) tellFileLoss(stamp, path, why);
}

// The log file is the record a capture leaves; once a line could not be added to it (a full
// disk, the folder gone), whoever watches is told once, since the file itself cannot say so.
void ProgressLog::tellFileLoss(const std::string& stamp, const std::string& path,
                               const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (fileLossTold_) return;
    fileLossTold_ = true;
  }
  if (sink_)
    sink_->showLogLine(stamp, "日志文件不完整, 此后的行未能写入 " + path + " 原因: " + why,
                       LogColour::Red);
}

}  // namespace qz
