#include "shell/page_link.hpp"

#include <wx/app.h>
#include <wx/webview.h>

#include "shell/bridge_protocol.hpp"

namespace pellora_sync::shell {

void PageLink::post(std::string message) {
  wxAppConsole* app = wxAppConsole::GetInstance();
  if (!app) return;
  app->CallAfter([self = shared_from_this(), message = std::move(message)] {
    if (self->web_view_) self->web_view_->RunScriptAsync(wxString::FromUTF8(delivery_script(message)));
  });
}

}  // namespace pellora_sync::shell
