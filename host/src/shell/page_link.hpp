#pragma once
// The host's way to the page: hands one message to the page's receiver on the UI
// thread. Any thread may post; messages for a closed window are dropped.

#include <memory>
#include <string>

namespace pellora_sync::shell {

class PageView;

class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  void post(std::string message);

  // UI thread only.
  void attach(PageView* view) { view_ = view; }
  void detach() { view_ = nullptr; }
  bool attached() const { return view_ != nullptr; }

 private:
  PageView* view_ = nullptr;
};

}  // namespace pellora_sync::shell
