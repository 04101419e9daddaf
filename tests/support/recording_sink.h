/*
 * Each override appends to, or overwrites, one field under a single mutex, so the capture can
 * report from its own threads while the test reads. Every getter returns a copy taken under that
 * lock.
 */
#pragma once
// A capture sink for tests: records every log line, message box, control update and
// progress update.
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_sink.h"

namespace qz::test {

// One log line as the sink received it, with the stamp and colour kept apart from the text.
struct RecordedLine {
  std::string stamp;
  std::string message;
  LogColour colour;
};

class RecordingSink : public CaptureSink {
 public:
  void showLogLine(const std::string& stamp, const std::string& message,
                   LogColour colour) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({stamp, message, colour});
  }
  void showMessage(const std::string& text, const std::string& caption) override {
    std::lock_guard lock(mutex_);
    // Caption and text are joined by "|", so a test compares one string per box, e.g.
    // "Error|cannot write".
    messages_.push_back(caption + "|" + text);
  }
  void setDownloadEnabled(bool enabled) override {
    std::lock_guard lock(mutex_);
    // Only the latest value is kept.
    downloadEnabled_ = enabled;
  }
  void showOpenFolderButton(const std::string& folder) override {
    std::lock_guard lock(mutex_);
    // Later calls replace the folder; it stays empty until the first call.
    openFolder_ = folder;
  }

  void showProgress(const CaptureProgress& progress) override {
    std::lock_guard lock(mutex_);
    progress_.push_back(progress);
  }

  std::vector<RecordedLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Copies through lines(), which takes the lock, and filters that copy, so the mutex is never
  // held twice.
  std::vector<std::string> messagesOnly() const {
    std::vector<std::string> result;
    for (const RecordedLine& line : lines()) result.push_back(line.message);
    return result;
  }
  std::vector<std::string> messageBoxes() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  bool downloadEnabled() const {
    std::lock_guard lock(mutex_);
    return downloadEnabled_;
  }
  std::string openFolder() const {
    std::lock_guard lock(mutex_);
    return openFolder_;
  }
  std::vector<CaptureProgress> progressUpdates() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }

 private:
  // Mutable so the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<RecordedLine> lines_;
  std::vector<std::string> messages_;
  // Starts true until the capture says otherwise.
  bool downloadEnabled_ = true;
  std::string openFolder_;
  std::vector<CaptureProgress> progress_;
};

}  // namespace qz::test
