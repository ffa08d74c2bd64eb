/*
 * Offers native file, folder, message and question boxes to the page as shell operations. Each
 * handler reads its arguments while the call is being dispatched, then queues the box with
 * show_later and returns, so the page's call stays open until the user closes the box. The reply
 * is moved into the queued work and settled there, on the UI thread. A cancelled picker answers
 * null, which is a normal result and not an error.
 */
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "shell/bridge_protocol.hpp"
#include "shell/components.hpp"

namespace pellora_sync::shell {

namespace json = boost::json;
using pellora_common::Result;

namespace {

// A missing key and a value of the wrong type both give the fallback, so a title of 5 shows the
// default title and raises no error.
wxString optional_text(const json::object& args, std::string_view key, const wxString& fallback) {
  auto text = string_arg(args, key);
  return text ? wxString::FromUTF8(text.value()) : fallback;
}

bool optional_flag(const json::object& args, std::string_view key) {
  auto flag = bool_arg(args, key);
  return flag && flag.value();
}

// An absent or unknown kind falls back to the information icon.
long icon_for(const json::object& args) {
  auto kind = string_arg(args, "kind");
  if (kind && kind.value() == "error") return wxICON_ERROR;
  if (kind && kind.value() == "warning") return wxICON_WARNING;
  return wxICON_INFORMATION;
}

wxWindow* dialog_parent() { return wxTheApp->GetTopWindow(); }

// Dialogs run their own loop; they open after the page's call has been dispatched.
void show_later(std::function<void()> show) { wxTheApp->CallAfter(std::move(show)); }

// The shape follows what was asked for, not how many were picked: with `multiple`, one chosen file
// still comes back as a list of one.
json::value chosen_paths(const wxArrayString& paths, bool multiple) {
  if (!multiple) return json::value(paths.empty() ? json::value(nullptr) : json::value(paths[0].utf8_string()));
  json::array list;
  for (const auto& path : paths) list.emplace_back(path.utf8_string());
  return list;
}

void open_dialog(const json::object& args, Reply reply) {
  // All arguments are read before show_later, and the lambda keeps copies: by the time it runs,
  // the parsed call that holds `args` is gone.
  const bool directory = optional_flag(args, "directory");
  const bool multiple = optional_flag(args, "multiple");
  const wxString title = optional_text(args, "title", directory ? "Choose a folder" : "Choose a file");
  const wxString start = optional_text(args, "defaultPath", wxString());
  show_later([=, reply = std::move(reply)] {
    wxArrayString paths;
    if (directory) {
      wxDirDialog dialog(dialog_parent(), title, start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST | (multiple ? wxDD_MULTIPLE : 0));
      if (dialog.ShowModal() != wxID_OK) return reply(json::value(nullptr));
      dialog.GetPaths(paths);
    } else {
      wxFileDialog dialog(dialog_parent(), title, start, wxString(), wxFileSelectorDefaultWildcardStr,
                          wxFD_OPEN | wxFD_FILE_MUST_EXIST | (multiple ? wxFD_MULTIPLE : 0));
      if (dialog.ShowModal() != wxID_OK) return reply(json::value(nullptr));
      dialog.GetPaths(paths);
    }
    reply(chosen_paths(paths, multiple));
  });
}

void save_dialog(const json::object& args, Reply reply) {
  const wxString title = optional_text(args, "title", "Save");
  const wxString start = optional_text(args, "defaultPath", wxString());
  show_later([=, reply = std::move(reply)] {
    // The overwrite prompt has the user confirm an existing file before its path is returned;
    // nothing is written here.
    wxFileDialog dialog(dialog_parent(), title, start, wxString(), wxFileSelectorDefaultWildcardStr,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return reply(json::value(nullptr));
    reply(json::value(dialog.GetPath().utf8_string()));
  });
}

void message_dialog(const json::object& args, Reply reply) {
  auto message = string_arg(args, "message");
  // Without a message there is nothing to show, so the error goes back at once and no box is
  // queued.
  if (!message) return reply(message.error());
  const wxString title = optional_text(args, "title", wxTheApp->GetAppDisplayName());
  const long icon = icon_for(args);
  show_later([=, text = wxString::FromUTF8(message.value()), reply = std::move(reply)] {
    wxMessageDialog(dialog_parent(), text, title, wxOK | icon).ShowModal();
    // Sent only after the box has closed, so the page can wait for the user by waiting for this
    // answer.
    reply(json::value(nullptr));
  });
}

void ask_dialog(const json::object& args, Reply reply) {
  auto message = string_arg(args, "message");
  if (!message) return reply(message.error());
  const wxString title = optional_text(args, "title", wxTheApp->GetAppDisplayName());
  const wxString ok = optional_text(args, "okLabel", "OK");
  const wxString cancel = optional_text(args, "cancelLabel", "Cancel");
  const long icon = icon_for(args);
  show_later([=, text = wxString::FromUTF8(message.value()), reply = std::move(reply)] {
    wxMessageDialog dialog(dialog_parent(), text, title, wxOK | wxCANCEL | icon);
    // The labels must be set before ShowModal, which builds and runs the box.
    dialog.SetOKCancelLabels(ok, cancel);
    // Closing the box without choosing a button counts as cancel and answers false.
    reply(json::value(dialog.ShowModal() == wxID_OK));
  });
}

}  // namespace

Component dialogs_component() {
  return [](ShellServices& services) {
    // The names registered here are the ones a window's grants must contain before dispatch lets
    // the page open a box.
    add_shell_operation(services.commands, "dialog.open", open_dialog);
    add_shell_operation(services.commands, "dialog.save", save_dialog);
    add_shell_operation(services.commands, "dialog.message", message_dialog);
    add_shell_operation(services.commands, "dialog.ask", ask_dialog);
  };
}

}  // namespace pellora_sync::shell
