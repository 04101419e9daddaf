#pragma once
// The settings an end-to-end capture test starts from: a settings file of its own (defaults
// until the test writes keys) and a fresh save root for this run only.
#include <memory>
#include <string>

#include "settings/settings_store.h"
#include "support/test_environment.h"

namespace qz::test {

inline std::unique_ptr<SettingsStore> makeCaptureSettings() {
  auto settings = std::make_unique<SettingsStore>(makeScratchFolder("settings") + "Pirnexsoft.p");
  settings->load();
  Settings options = *settings->current();
  options.saveRoot = makeScratchFolder("save-root");
  settings->useForThisRun(options);
  return settings;
}

}  // namespace qz::test
