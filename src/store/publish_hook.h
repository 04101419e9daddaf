#pragma once
// The moment between writing a file's bytes and publishing them under their name. Tests set a
// hook there to change the capture folder at the worst time (swap a folder for a link, say)
// and show that the publication still never leaves the folder. The program never sets it.
#include <string>

namespace qz {

using PublishHook = void (*)(const std::string& path);

// Tests only. Null removes the hook.
void setPublishHookForTests(PublishHook hook);

// Called by the store once the bytes for `path` are written, before they are published.
void atPublishHook(const std::string& path);

}  // namespace qz
