#pragma once
// The one interface through which a capture reaches its front end (the window, the command
// line, a test): log lines, the blocking message box, the two control updates and the
// progress figures.
#include <string>

#include "capture/capture_progress.h"
#include "capture/progress_log.h"

namespace qz {

class CaptureSink : public LogSink {
 public:
  // A modal information box; returns when the user has closed it.
  virtual void showMessage(const std::string& text, const std::string& caption) = 0;
  virtual void setDownloadEnabled(bool enabled) = 0;
  // The capture folder exists: show the open-folder button (it opens `folder`), hide the hint.
  virtual void showOpenFolderButton(const std::string& folder) = 0;
  // The page (the first stored start page) is stored as it will stay: the local view has
  // rewritten it. Called before the check and the report, not at all when no page was stored
  // or the capture was stopped before.
  virtual void showStoredPage(const std::string& /*pagePath*/) {}
  // The capture report was written to `reportPath`: offer to open it. A front end without
  // such a control does nothing.
  virtual void showReportButton(const std::string& /*reportPath*/) {}
  // How far the capture has got; called from the capture thread, at most about ten times a
  // second and once at each stage, the last time with stage Done after the summary.
  virtual void showProgress(const CaptureProgress&) {}
};

}  // namespace qz
