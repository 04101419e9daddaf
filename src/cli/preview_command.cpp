/*
 * Starts a preview server for a stored capture, prints its page address on `out` in one fixed form
 * and a stop hint in the user's language on `err`, then blocks in the caller's `waitForStop`.
 */
#include "cli/preview_command.h"

#include "platform/message_language.h"
#include "cli/command_line.h"
#include "preview/preview_server.h"

namespace qz {

int servePreview(const std::string& pageOrFolder, std::FILE* out, std::FILE* err,
                 const std::function<void()>& waitForStop, int statusAfter) {
  const Language language = messageLanguage();
  std::string reason;
  // On failure `start` returns null and leaves the cause in `reason`, which is printed below.
  const std::unique_ptr<PreviewServer> server = PreviewServer::start(pageOrFolder, reason);
  if (!server) {
    std::fprintf(err, Bilingual{"quenzil-capture: 无法预览: %s\n",
                                "quenzil-capture: cannot preview: %s\n"}
                          .in(language),
                 reason.c_str());
    return kExitPreviewFailed;
  }
  // The line scripts read the address from is the same in every language, as log lines are.
  std::fprintf(out, "本地预览: %s\n", server->pageAddress().c_str());
  // Flushed before the blocking wait, so a script reading `out` through a pipe gets the address
  // while the preview is running rather than after it ends.
  std::fflush(out);
  std::fputs(Bilingual{"(按 Ctrl+C 结束本地预览)\n", "(press Ctrl+C to end the local preview)\n"}
                 .in(language),
             err);
  // `server` is destroyed only when this function returns, so the preview lasts exactly as long as
  // this call blocks.
  waitForStop();
  return statusAfter;
}

}  // namespace qz
