#pragma once
// The window: a frame holding the web view that shows the page, the menu bar,
// the bridge between page and host, and the navigation policy.

#include <map>
#include <memory>
#include <string>

#include <wx/frame.h>

#include "shell/app_builder.hpp"
#include "shell/page_view.hpp"
#include "shell/shell_context.hpp"
#include "shell/shell_services.hpp"

namespace pellora_sync::shell {

class MainWindow : public wxFrame {
 public:
  MainWindow(const ShellContext& context, ShellServices& services, const MenuBar& menu, MenuHandler on_menu_item,
             std::string about_note, std::function<void(std::string_view)> log);
  ~MainWindow() override;

 private:
  void fit_to_display();
  void set_icons();
  void build_menu(const MenuBar& menu);
  void on_menu(wxCommandEvent& event);
  void on_page_message(std::string_view source_url, const std::string& text);
  bool run_shortcut(int flags, int key);

  const ShellContext& context_;
  ShellServices& services_;
  MenuHandler on_menu_item_;
  std::string about_note_;
  std::unique_ptr<PageView> page_view_;
  std::map<int, std::string> custom_items_;  // wx id → item id
  std::map<int, MenuRole> edit_items_;       // wx id → the editing it does
};

}  // namespace pellora_sync::shell
