// What the update and clock phases work on: the reply items in the window's hidden memo, the
// service calls, the deployment's paths and checksum, the effects, the local clock and the
// regional settings.
#pragma once

#include <functional>

#include "app/environment.h"
#include "components/memo.h"
#include "platform/locale.h"

namespace corvane::app {

struct PhaseContext {
  UpdateServices& services;
  components::TMemo& reply_items;
  const Deployment& deployment;
  Effects& effects;
  LocalClock& local_clock;
  // Read at each conversion: a settings change handled at an event point applies from then on.
  const platform::RegionalSettings& regional_settings;
  // Handles the pending window events.
  std::function<void()> process_messages;
};

}  // namespace corvane::app
