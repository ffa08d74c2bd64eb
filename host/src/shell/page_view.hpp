#pragma once
// The web view that shows the page, as the window sees it: wxWebView on
// WebKitGTK under Linux (page_view_wx.cpp), WebView2 through our own layer on
// Windows (page_view_webview2.cpp). Both speak the same page protocol.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/menu_spec.hpp"
#include "shell/shell_context.hpp"

class wxWindow;

namespace pellora_sync::shell {

struct PageViewEvents {
  // A page's message: the URL of the document that sent it and the message's text.
  std::function<void(std::string_view source_url, std::string text)> message;
  // A document of the app's origin begins to load.
  std::function<void()> loading;
  // A key pressed in the page that may be a menu shortcut (wx accelerator flags and
  // key code); true when the window ran a menu item for it.
  std::function<bool(int flags, int key)> shortcut;
  // Failures of the web view, for the log.
  std::function<void(std::string_view line)> log;
};

class PageView {
 public:
  virtual ~PageView() = default;
  virtual wxWindow* window() = 0;
  // Hands one host message (BRIDGE.md) to the page's receiver (UI thread).
  virtual void deliver(const std::string& message) = 0;
  // Undo, redo, cut, copy, paste or select all in the page.
  virtual void edit(MenuRole role) = 0;
};

std::unique_ptr<PageView> make_page_view(wxWindow* parent, const ShellContext& context, PageViewEvents events);

}  // namespace pellora_sync::shell
