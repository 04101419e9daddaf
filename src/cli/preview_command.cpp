#include "cli/preview_command.h"

#include "cli/command_line.h"
#include "preview/preview_server.h"

namespace qz {

int servePreview(const std::string& pageOrFolder, std::FILE* out, std::FILE* err,
                 const std::function<void()>& waitForStop, int statusAfter) {
  std::string reason;
  const std::unique_ptr<PreviewServer> server = PreviewServer::start(pageOrFolder, reason);
  if (!server) {
    std::fprintf(err, "quenzil-capture: 无法预览: %s\n", reason.c_str());
    return kExitPreviewFailed;
  }
  std::fprintf(out, "本地预览: %s\n", server->pageAddress().c_str());
  std::fflush(out);
  std::fputs("(按 Ctrl+C 结束本地预览)\n", err);
  waitForStop();
  return statusAfter;
}

}  // namespace qz
