#pragma once
// The host's way to the page: hands one message to the page's receiver on the UI
// thread. Any thread may post; messages for a closed window are dropped.

#include <memory>
#include <string>

class wxWebView;

namespace pellora_sync::shell {

class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  void post(std::string message);

  // UI thread only.
  void attach(wxWebView* web_view) { web_view_ = web_view; }
  void detach() { web_view_ = nullptr; }
  bool attached() const { return web_view_ != nullptr; }

 private:
  wxWebView* web_view_ = nullptr;
};

}  // namespace pellora_sync::shell
