#pragma once
// The capture's progress log: one time-stamped, coloured line per call, appended to the
// capture's log file ("软件日志.txt") and handed to whatever shows lines (log box, terminal).
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/log_line.h"

namespace qz {

inline constexpr const char* kLogFileName = "软件日志.txt";

// What one capture's log may hold before further lines are left out: far beyond any ordinary
// capture, so that only a hostile page (one naming millions of distinct addresses) reaches it.
inline constexpr std::uint64_t kLogBytesPerCapture = std::uint64_t{64} << 20;

// "【2024/03/07 09:05:03】" for the given local time.
std::string timeStampOf(const std::tm& localTime);
// The stamp of the local time now.
std::string timeStamp();

// "999 字节", "1.5 KB", "4883 KB": bytes below 1000 as they are, else kibibytes rounded half
// away from zero to one decimal (none above 1000 KB), without trailing zeros.
std::string formatSize(std::int64_t bytes);

// Shows log lines: the window's log box, the terminal, a test's recorder.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Returns once the line is shown, so lines appear in the order of the calls.
  virtual void showLogLine(const std::string& stamp, const std::string& message,
                           LogColour colour) = 0;
};

class ProgressLog : public LogWriter {
 public:
  explicit ProgressLog(LogSink* sink = nullptr) : sink_(sink) {}
  ~ProgressLog() override;
  ProgressLog(const ProgressLog&) = delete;
  ProgressLog& operator=(const ProgressLog&) = delete;

  // Empty until the capture folder exists; lines before that reach only the sink.
  void setLogFilePath(const std::string& path);
  std::string logFilePath() const;

  // One stamp per call. The file part (stamp, message, CR LF) is appended to the log file,
  // kept open for appending from its first line on (a capture writes tens of thousands of
  // lines; opening the file for each cost more than the capture's own work), and skipped when
  // the path is empty; then the sink shows it. A zero byte in the message is shown as "\x00".
  // The first line the file could not take is followed, on the sink only, by one line saying
  // the file is incomplete and why.
  // Past `limit` bytes of lines (stamps and line ends counted as in the file), a line says
  // that lines are being left out, and later lines reach neither the file nor the sink, only
  // a count; endLimit lifts the limit again. 0: no limit (the default).
  void add(const std::string& message, LogColour colour = LogColour::Black) override;

  void setByteLimit(std::uint64_t limit);
  // Says how many lines and bytes were left out, when any were, and lets every later line
  // through: the capture's closing lines (totals, summary) always reach the log.
  void endLimit();

 private:
  void write(const std::string& stamp, const std::string& text, LogColour colour);
  // Under the mutex: false when the line is to be left out (and counted).
  bool admit(std::size_t lineBytes, bool& firstLeftOut);
  void tellFileLoss(const std::string& stamp, const std::string& path, const std::string& why);

  LogSink* sink_;
  mutable std::mutex mutex_;
  std::string logFilePath_;
  int logFile_ = -1;  // open for appending once a line was written, under the mutex
  std::uint64_t limit_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t leftOutLines_ = 0;
  std::uint64_t leftOutBytes_ = 0;
  bool fileLossTold_ = false;
};

}  // namespace qz
