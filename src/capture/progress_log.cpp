#include "capture/progress_log.h"

#include <cmath>
#include <cstdio>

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

void ProgressLog::setLogFilePath(const std::string& path) {
  std::lock_guard lock(mutex_);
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

void ProgressLog::add(const std::string& message, LogColour colour) {
  const std::string stamp = timeStamp();
  const std::string text = withZeroBytesShown(message);
  const std::string path = logFilePath();
  const bool lost = !path.empty() && !appendToFile(path, stamp + text + "\r\n");
  const std::string why = lost ? withErrnoText("写入失败") : std::string();
  if (sink_) sink_->showLogLine(stamp, text, colour);
  if (lost) tellFileLoss(stamp, path, why);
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
