/*
 * Remembers each window's place and state across runs. The component hooks window creation: a new
 * window gets a record, its saved state is applied, and its events are bound. From then on size,
 * move, maximize and full-screen events refresh the record's normal geometry and restart a short
 * timer that saves it; closing, exiting and the save operation write at once. The callbacks share
 * one list of open windows, and a record leaves it when its window closes.
 */
#include <wx/display.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <memory>

#include "shell/bridge_protocol.hpp"
#include "shell/components.hpp"
#include "shell/user_config_folder.hpp"
#include "shell/window_placement.hpp"
#include "shell/window_state.hpp"

#ifdef __WXMSW__
#include <windows.h>
#endif

namespace pellora_sync::shell {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

constexpr int kSaveDelayMs = 300;  // a drag or resize is saved once it settles

// Records are held by shared_ptr so their addresses stay put while the list grows: the event
// handlers keep raw pointers to them. The window itself is not owned.
struct TrackedWindow {
  wxTopLevelWindow* window;
  std::string label;
  wxSize normal_size;  // of the window when neither maximized nor full screen
  wxPoint normal_position;
  wxTimer save_timer;
};

using TrackedWindows = std::vector<std::shared_ptr<TrackedWindow>>;

#ifdef __WXMSW__
// Windows keeps the normal place of a window even while it is maximized or
// minimized: the placement is read and given back whole, in its own (work area)
// coordinates.
HWND handle(wxTopLevelWindow& w) { return static_cast<HWND>(w.GetHWND()); }

ScreenRect screen_rect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
RECT win32_rect(const ScreenRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// A place whose title bar is on no screen goes onto the nearest screen's work area.
ScreenRect visible_place(ScreenRect place) {
  const RECT strip = win32_rect(title_strip(place));
  // Null means the strip meets no monitor; the nearest one is then judged by the whole window.
  if (MonitorFromRect(&strip, MONITOR_DEFAULTTONULL)) return place;
  const RECT whole = win32_rect(place);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the structure's size is filled in first.
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromRect(&whole, MONITOR_DEFAULTTONEAREST), &monitor)) return place;
  return place_on_work_area(place, screen_rect(monitor.rcWork));
}
#endif

void note_normal_geometry(TrackedWindow& tracked) {
  wxTopLevelWindow& w = *tracked.window;
#ifdef __WXMSW__
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (GetWindowPlacement(handle(w), &placement)) {
    const RECT& normal = placement.rcNormalPosition;
    // Sizes are kept in display-independent pixels: 1200 wide at 150% is stored as 800 and comes
    // back as 1600 at 200%. Positions are stored unscaled.
    tracked.normal_size = w.ToDIP(wxSize(normal.right - normal.left, normal.bottom - normal.top));
    tracked.normal_position = wxPoint(normal.left, normal.top);
    return;
  }
#endif
  // Here the current geometry is that of an enlarged or minimized window, so the last noted normal
  // one is kept.
  if (w.IsMaximized() || w.IsFullScreen() || w.IsIconized()) return;
  tracked.normal_size = w.ToDIP(w.GetSize());
  tracked.normal_position = w.GetPosition();
}

WindowState capture(TrackedWindow& tracked) {
  note_normal_geometry(tracked);
  wxTopLevelWindow& w = *tracked.window;
  const wxPoint at = w.GetPosition();
  // A window maximized from 1280 by 800 at (100, 50) saves that size, its maximized corner as x
  // and y, and (100, 50) as the previous position.
  return WindowState{tracked.normal_size.x,
                     tracked.normal_size.y,
                     at.x,
                     at.y,
                     tracked.normal_position.x,
                     tracked.normal_position.y,
                     w.IsMaximized(),
                     w.IsShown(),
                     !w.HasFlag(wxBORDER_NONE),
                     w.IsFullScreen()};
}

// The visible flag is kept in the file but a window always opens shown: there is
// no other way back to a hidden window.
void apply(wxTopLevelWindow& w, const WindowState& state) {
#ifdef __WXMSW__
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  // A zero size, the default when the file has none, leaves the window's own placement alone.
  if (state.width > 0 && state.height > 0 && GetWindowPlacement(handle(w), &placement)) {
    const wxSize size = w.FromDIP(wxSize(state.width, state.height));
    placement.rcNormalPosition = win32_rect(
        visible_place({state.prev_x, state.prev_y, state.prev_x + size.x, state.prev_y + size.y}));
    // SW_HIDE keeps a window that is not yet shown from appearing during this call.
    placement.showCmd = w.IsShown() ? SW_SHOWNORMAL : SW_HIDE;  // maximized below, as everywhere
    placement.flags = 0;
    SetWindowPlacement(handle(w), &placement);
  }
#else
  if (state.width > 0 && state.height > 0) w.SetSize(w.FromDIP(wxSize(state.width, state.height)));
  const bool enlarged = state.maximized || state.fullscreen;
  // While enlarged, x and y hold the enlarged window's corner, so the normal place comes from the
  // previous position.
  const wxPoint at = enlarged ? wxPoint(state.prev_x, state.prev_y) : wxPoint(state.x, state.y);
  if (wxDisplay::GetFromPoint(at) != wxNOT_FOUND) w.Move(at);
#endif
  if (!state.decorated) w.SetWindowStyleFlag(w.GetWindowStyleFlag() | wxBORDER_NONE);
  // Enlarging comes last, so the place set above is the one the window returns to.
  if (state.maximized) w.Maximize(true);
  if (state.fullscreen) w.ShowFullScreen(true);
}

void save(const fs::path& file, TrackedWindow& tracked) {
  auto saved = save_window_state(file, tracked.label, capture(tracked));
  if (!saved) wxLogDebug("window state not saved: %s", saved.error().message);
}

void restore(const fs::path& file, TrackedWindow& tracked) {
  auto states = load_window_states(file);
  if (!states) return;
  if (auto found = states.value().find(tracked.label); found != states.value().end()) {
    apply(*tracked.window, found->second);
  }
  note_normal_geometry(tracked);
}

void track(const fs::path& file, const std::shared_ptr<TrackedWindows>& windows, wxTopLevelWindow& window,
           std::string_view label) {
  auto tracked = std::make_shared<TrackedWindow>();
  tracked->window = &window;
  tracked->label = std::string(label);
  tracked->normal_size = window.ToDIP(window.GetSize());
  tracked->normal_position = window.GetPosition();
  windows->push_back(tracked);
  // Restoring before the handlers are bound keeps size and move events sent during it from
  // starting a save.
  restore(file, *tracked);

  TrackedWindow* raw = tracked.get();
  raw->save_timer.Bind(wxEVT_TIMER, [file, raw](wxTimerEvent&) { save(file, *raw); });
  auto changed = [raw](wxEvent& event) {
    note_normal_geometry(*raw);
    // Starting again cancels the pending shot: events at 0, 100 and 200 ms give one save at 500
    // ms.
    raw->save_timer.StartOnce(kSaveDelayMs);
    event.Skip();
  };
  window.Bind(wxEVT_SIZE, changed);
  window.Bind(wxEVT_MOVE, changed);
  window.Bind(wxEVT_MAXIMIZE, changed);
  window.Bind(wxEVT_FULLSCREEN, changed);
  window.Bind(wxEVT_CLOSE_WINDOW, [file, windows, raw](wxCloseEvent& event) {
    raw->save_timer.Stop();
    save(file, *raw);
    // The record goes last, since the save reads it; once off the list, later saves no longer
    // reach the closed window.
    std::erase_if(*windows, [raw](const auto& entry) { return entry.get() == raw; });
    event.Skip();
  });
}

}  // namespace

Component window_state_component(std::string identifier) {
  return [identifier = std::move(identifier)](ShellServices& services) {
    const fs::path file = window_state_file(user_config_folder(), identifier);
    auto windows = std::make_shared<TrackedWindows>();
    services.window_created.push_back(
        [file, windows](wxTopLevelWindow& window, std::string_view label) { track(file, windows, window, label); });
    services.save_before_exit->push_back([file, windows] {
      // Each save rewrites the file with one entry replaced, so entries of windows closed earlier
      // remain.
      for (auto& tracked : *windows) save(file, *tracked);
    });
    add_shell_operation(services.commands, "window_state.filename",
                        [](const json::object&, Reply reply) { reply(json::value(kWindowStateFileName)); });
    add_shell_operation(services.commands, "window_state.save", [file, windows](const json::object&, Reply reply) {
      for (auto& tracked : *windows) save(file, *tracked);
      reply(json::value(nullptr));
    });
    add_shell_operation(services.commands, "window_state.restore",
                        [file, windows](const json::object& args, Reply reply) {
                          auto label = string_arg(args, "label");
                          if (!label) return reply(label.error());
                          // A label no tracked window has changes nothing and still gets the null
                          // reply.
                          for (auto& tracked : *windows)
                            if (tracked->label == label.value()) restore(file, *tracked);
                          reply(json::value(nullptr));
                        });
  };
}

}  // namespace pellora_sync::shell
