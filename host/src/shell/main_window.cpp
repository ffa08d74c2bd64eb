#include "shell/main_window.hpp"

#include <wx/aboutdlg.h>
#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "shell/asset_scheme.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/window_fit.hpp"
#include "shell/window_icons.hpp"

namespace pellora_sync::shell {

namespace {

constexpr const char* kBridgeName = "pelloraHost";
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
  return wxID_ANY;
}

wxString standard_text(MenuRole role) {
  switch (role) {
    case MenuRole::close_window: return "&Close Window\tCtrl+W";
    case MenuRole::minimize: return "Mi&nimize\tCtrl+M";
    case MenuRole::maximize: return "&Maximize";
    case MenuRole::about: return "&About";
    default: return wxString();  // the stock text of the id
  }
}

}  // namespace

MainWindow::MainWindow(const ShellContext& context, ShellServices& services, const MenuBar& menu,
                       MenuHandler on_menu_item, std::string about_note)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(std::string(context.window.title)), wxDefaultPosition,
              wxSize(context.window.width, context.window.height)),
      context_(context),
      services_(services),
      on_menu_item_(std::move(on_menu_item)),
      about_note_(std::move(about_note)) {
  fit_to_display();
  set_icons();

  web_view_ = wxWebView::New();
  web_view_->RegisterHandler(
      wxSharedPtr<wxWebViewHandler>(new AssetSchemeHandler(wxString::FromUTF8(context.scheme), context.assets)));
  web_view_->Create(this, wxID_ANY, wxString::FromUTF8(context.origin + "/index.html"));
  web_view_->AddScriptMessageHandler(kBridgeName);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(web_view_, 1, wxEXPAND);
  SetSizer(sizer);

  build_menu(menu);
  Bind(wxEVT_MENU, &MainWindow::on_menu, this);
  web_view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &MainWindow::on_navigating, this);
  web_view_->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, &MainWindow::on_script_message, this);
  web_view_->Bind(wxEVT_WEBVIEW_NEWWINDOW, [](wxWebViewEvent&) {});  // no second window, no other origin
  services_.page->attach(web_view_);
}

MainWindow::~MainWindow() { services_.page->detach(); }

void MainWindow::fit_to_display() {
  // Not shown yet, so this is the display the system will most likely open it on.
  const wxSize work_area = ToDIP(wxDisplay(this).GetClientArea().GetSize());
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
        custom_items_[id] = item.id;
        text = wxString::FromUTF8(item.text);
        if (!item.shortcut.empty()) text += "\t" + wxString::FromUTF8(item.shortcut);
      }
      items->Append(id, text)->Enable(item.enabled);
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
  } else if (id == wxID_UNDO) {
    web_view_->Undo();
  } else if (id == wxID_REDO) {
    web_view_->Redo();
  } else if (id == wxID_CUT) {
    web_view_->Cut();
  } else if (id == wxID_COPY) {
    web_view_->Copy();
  } else if (id == wxID_PASTE) {
    web_view_->Paste();
  } else if (id == wxID_SELECTALL) {
    web_view_->SelectAll();
  } else if (id == wxID_ABOUT) {
    wxAboutDialogInfo info;
    info.SetName(wxString::FromUTF8(context_.product_name));
    info.SetVersion(wxString::FromUTF8(context_.version));
    wxString description = "Shares your music library with the Pellora phone app over the local network.";
    if (!about_note_.empty()) description += "\n\n" + wxString::FromUTF8(about_note_);
    info.SetDescription(description);
    wxAboutBox(info, this);
  } else {
    event.Skip();
  }
}

void MainWindow::on_navigating(wxWebViewEvent& event) {
  if (!is_app_origin(context_, event.GetURL().utf8_string())) return event.Veto();
  // A page that loads afresh registers its listeners again.
  services_.listeners->clear();
}

void MainWindow::on_script_message(wxWebViewEvent& event) {
  if (!is_app_origin(context_, web_view_->GetCurrentURL().utf8_string())) return;
  auto call = parse_bridge_call(event.GetString().utf8_string());
  if (!call) return;  // nothing to answer without an id
  auto page = services_.page;
  const auto id = call.value().id;
  dispatch(services_.commands, context_.grants, call.value().cmd, call.value().args,
           [page, id](Answer answer) { page->post(reply_message(id, answer)); });
}

}  // namespace pellora_sync::shell
