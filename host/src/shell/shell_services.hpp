#pragma once
// What the shell offers its components and the host at start-up: the command
// table to add commands to, the way to the page, the page's event listeners and
// hooks on window creation. Further components (the self-update component, for
// one) install themselves through a `Component` in the same way.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "shell/command_table.hpp"
#include "shell/page_link.hpp"
#include "pellora_common/result.hpp"

class wxTopLevelWindow;

namespace pellora_sync::shell {

// The events the page listens to (UI thread only).
using EventListeners = std::set<std::string, std::less<>>;

using WindowCreatedHook = std::function<void(wxTopLevelWindow& window, std::string_view label)>;

struct ShellServices {
  CommandTable& commands;
  std::shared_ptr<PageLink> page;
  std::shared_ptr<EventListeners> listeners;
  std::vector<WindowCreatedHook>& window_created;
};

using Component = std::function<void(ShellServices& services)>;

// Sends `event` to the page when it listens to it (UI thread). Fails when the
// window is gone.
pellora_common::Status emit_event(const ShellServices& services, std::string_view event,
                                       boost::json::value payload);

}  // namespace pellora_sync::shell
