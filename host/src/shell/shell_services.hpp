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

#include "shell/app_exit.hpp"
#include "shell/command_table.hpp"
#include "shell/page_link.hpp"
#include "pellora_common/result.hpp"

class wxTopLevelWindow;

namespace pellora_sync::shell {

// The events the page listens to (UI thread only).
using EventListeners = std::set<std::string, std::less<>>;

using WindowCreatedHook = std::function<void(wxTopLevelWindow& window, std::string_view label)>;
// Saves what a component keeps (UI thread), before the application ends itself.
using SaveHook = std::function<void()>;

struct ShellServices {
  CommandTable& commands;
  std::shared_ptr<PageLink> page;
  std::shared_ptr<EventListeners> listeners;
  std::vector<WindowCreatedHook>& window_created;
  std::shared_ptr<std::vector<SaveHook>> save_before_exit;
};

using Component = std::function<void(ShellServices& services)>;

// Sends `event` to the page when it listens to it (UI thread). Fails when the
// window is gone.
pellora_common::Status emit_event(const ShellServices& services, std::string_view event,
                                       boost::json::value payload);
// The same for any thread, and for as long as the process runs: the event goes
// to the page on the UI thread, and is dropped once the application has ended.
using EventPoster = std::function<void(std::string_view event, boost::json::value payload)>;
EventPoster event_poster(const ShellServices& services);

// The wx application's way of ending itself (see app_exit.hpp).
ExitPlatform exit_platform(const ShellServices& services);

}  // namespace pellora_sync::shell
