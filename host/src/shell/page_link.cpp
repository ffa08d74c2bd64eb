/*
 * Moves messages from the posting thread to the application's event queue.
 */
#include "shell/page_link.hpp"

#include <wx/app.h>

#include "shell/page_view.hpp"

namespace pellora_sync::shell {

void PageLink::post(std::string message) {
  wxAppConsole* app = wxAppConsole::GetInstance();
  if (!app) return;
  // The captured self keeps the link alive until then; view_ is read on the UI thread.
  app->CallAfter([self = shared_from_this(), message = std::move(message)] {
    if (self->view_) self->view_->deliver(message);
  });
}

}  // namespace pellora_sync::shell
