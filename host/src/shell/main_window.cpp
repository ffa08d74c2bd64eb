/*
 * Builds the application's window around one page view and connects it with the host. Page
 * messages pass the origin check, are parsed and go to dispatch, whose reply is posted back
 * through the shared page object. Menu choices and the shortcuts reported by the page view both
 * end in on_menu, which looks for custom items first, then for the standard roles. build_menu
 * fills the two id maps that on_menu and run_shortcut rely on. The page view is attached at the
 * end of construction and detached in the destructor.
 */
#include "shell/main_window.hpp"

#include <wx/aboutdlg.h>
#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "shell/bridge_protocol.hpp"
#include "shell/page_editing.hpp"
#include "shell/window_fit.hpp"
#include "shell/window_icons.hpp"

namespace pellora_sync::shell {

namespace {

// These ids are made at run time and cannot be case labels, so on_menu compares them in an if
// chain.
const int kMinimizeId = wxNewId();
const int kMaximizeId = wxNewId();

int standard_id(MenuRole role) {
  switch (role) {
    case MenuRole::close_window: return wxID_CLOSE;
    case MenuRole::exit: return wxID_EXIT;
    case MenuRole::undo: return wxID_UNDO;
    case MenuRole::redo: return wxID_REDO;
    case MenuRole::cut: return wxID_CUT;
    case MenuRole::copy: return wxID_COPY;
    case MenuRole::paste: return wxID_PASTE;
    case MenuRole::select_all: return wxID_SELECTALL;
    case MenuRole::minimize: return kMinimizeId;
    case MenuRole::maximize: return kMaximizeId;
    case MenuRole::about: return wxID_ABOUT;
    case MenuRole::separator:
    case MenuRole::custom: break;
  }
  // build_menu never appends an item with this value: it handles separators before using the id
  // and gives custom items a new one.
  return wxID_ANY;
}

wxString standard_text(MenuRole role) {
  switch (role) {
    case MenuRole::close_window: return "&Close Window\tCtrl+W";
    case MenuRole::minimize: return "Mi&nimize\tCtrl+M";
    case MenuRole::maximize: return "&Maximize";
    case MenuRole::about: return "&About";
    // wxWidgets supplies a stock label only for its own ids, so a role with a self-made id, like
    // minimize, needs its text above.
    default: return wxString();  // the stock text of the id
  }
}

}  // namespace

MainWindow::MainWindow(const ShellContext& context, ShellServices& services, const MenuBar& menu,
                       MenuHandler on_menu_item, std::string about_note, std::function<void(std::string_view)> log)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(std::string(context.window.title)), wxDefaultPosition,
              wxSize(context.window.width, context.window.height)),
      context_(context),
      services_(services),
      on_menu_item_(std::move(on_menu_item)),
      about_note_(std::move(about_note)) {
  fit_to_display();
  set_icons();

  PageViewEvents events;
  events.message = [this](std::string_view source_url, std::string text) { on_page_message(source_url, text); };
  // A page that loads afresh registers its listeners again.
  events.loading = [this] { services_.listeners->clear(); };
  events.shortcut = [this](int flags, int key) { return run_shortcut(flags, key); };
  events.log = std::move(log);
  page_view_ = make_page_view(this, context_, std::move(events));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(page_view_->window(), 1, wxEXPAND);
  SetSizer(sizer);

  build_menu(menu);
  Bind(wxEVT_MENU, &MainWindow::on_menu, this);
  // `page` gets a plain pointer to the view, which the window keeps owning.
  services_.page->attach(page_view_.get());
}

// Runs before the members are destroyed, so `page` lets go of the view while it still exists;
// replies may still arrive later.
MainWindow::~MainWindow() { services_.page->detach(); }

void MainWindow::fit_to_display() {
  // Not shown yet, so this is the display the system will most likely open it on.
  const wxSize work_area = ToDIP(wxDisplay(this).GetClientArea().GetSize());
  // The context's sizes and the work area are compared in display-independent units and turned
  // back into pixels below. On Windows at 150% scaling, a work area 1920 pixels wide counts as
  // 1280.
  const FittedSizes sizes =
      fit_to_work_area({context_.window.min_width, context_.window.min_height},
                       {context_.window.width, context_.window.height}, {work_area.x, work_area.y});
  SetMinSize(FromDIP(wxSize(sizes.minimum.width, sizes.minimum.height)));
  SetSize(FromDIP(wxSize(sizes.first.width, sizes.first.height)));
}

void MainWindow::set_icons() {
  // Bitmaps are made from PNG data through the image handler, which is not there by default.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxIconBundle icons;
  for (const EmbeddedIcon& png : window_icons()) {
    wxBitmap bitmap = wxBitmap::NewFromPNGData(png.data, png.size);
    // An image that cannot be decoded is left out; the other sizes are still used.
    if (!bitmap.IsOk()) continue;
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    icons.AddIcon(icon);
  }
  SetIcons(icons);
}

void MainWindow::build_menu(const MenuBar& menu) {
  auto* bar = new wxMenuBar();
  for (const auto& submenu : menu) {
    auto* items = new wxMenu();
    for (const auto& item : submenu.items) {
      if (item.role == MenuRole::separator) {
        items->AppendSeparator();
        continue;
      }
      int id = standard_id(item.role);
      wxString text = standard_text(item.role);
      if (item.role == MenuRole::custom) {
        id = wxNewId();
        // Links the generated id to the item's own id, which on_menu hands to the menu handler.
        custom_items_[id] = item.id;
        text = wxString::FromUTF8(item.text);
        // wxWidgets reads what follows the tab as the accelerator: "Save" with "Ctrl+S" becomes
        // "Save\tCtrl+S". run_shortcut later finds it through GetAccel.
        if (!item.shortcut.empty()) text += "\t" + wxString::FromUTF8(item.shortcut);
      }
      items->Append(id, text)->Enable(item.enabled);
      // Roles that stand for editing keys are remembered, so that on_menu passes them to the page
      // view and run_shortcut leaves them alone.
      if (!edit_key_events(item.role).empty()) edit_items_[id] = item.role;
    }
    bar->Append(items, wxString::FromUTF8(submenu.title));
  }
  SetMenuBar(bar);
}

void MainWindow::on_menu(wxCommandEvent& event) {
  const int id = event.GetId();
  if (auto custom = custom_items_.find(id); custom != custom_items_.end()) {
    on_menu_item_(custom->second, services_);
  } else if (id == wxID_CLOSE || id == wxID_EXIT) {
    Close();
  } else if (id == kMinimizeId) {
    Iconize(true);
  } else if (id == kMaximizeId) {
    Maximize(!IsMaximized());
  } else if (auto edit = edit_items_.find(id); edit != edit_items_.end()) {
    page_view_->edit(edit->second);
  } else if (id == wxID_ABOUT) {
    wxAboutDialogInfo info;
    info.SetName(wxString::FromUTF8(context_.product_name));
    info.SetVersion(wxString::FromUTF8(context_.version));
    wxString description = "Shares your music library with the Pellora phone app over the local network.";
    if (!about_note_.empty()) description += "\n\n" + wxString::FromUTF8(about_note_);
    info.SetDescription(description);
    wxAboutBox(info, this);
  } else {
    // Lets other handlers see an event that this window does not know.
    event.Skip();
  }
}

void MainWindow::on_page_message(std::string_view source_url, const std::string& text) {
  // Checked before parsing, so a page from another origin reaches no command and gets no answer.
  if (!is_app_origin(context_, source_url)) return;
  auto call = parse_bridge_call(text);
  if (!call) return;  // nothing to answer without an id
  auto page = services_.page;
  const auto id = call.value().id;
  // The reply holds its own copies of `page` and `id` and not the window, because a handler may
  // answer long after this call, as the dialogs do.
  dispatch(services_.commands, context_.grants, call.value().cmd, call.value().args,
           [page, id](Answer answer) { page->post(reply_message(id, answer)); });
}

bool MainWindow::run_shortcut(int flags, int key) {
  // Editing keys stay with the page's focused field, which does the same itself.
  wxMenuBar* bar = GetMenuBar();
  // The page view is created before build_menu runs, so there may be no menu bar yet.
  if (!bar) return false;
  for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
    for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
      if (!item->IsEnabled() || edit_items_.contains(item->GetId())) continue;
      // GetAccel returns a new entry that the caller must delete.
      std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
      // Flags must match exactly: Ctrl+Shift+W does not trigger an item with Ctrl+W.
      if (!accel || accel->GetFlags() != flags || accel->GetKeyCode() != key) continue;
      // Sent as an ordinary menu event, so on_menu treats the shortcut like a click on the item.
      // The first match ends the search.
      wxCommandEvent chosen(wxEVT_MENU, item->GetId());
      chosen.SetEventObject(this);
      ProcessWindowEvent(chosen);
      return true;
    }
  }
  return false;
}

}  // namespace pellora_sync::shell
