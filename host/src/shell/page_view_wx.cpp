// The page in wxWebView (WebKitGTK): assets on the app's own scheme, page calls
// through a script message handler, host messages through RunScriptAsync.

#include <wx/webview.h>

#include "shell/asset_scheme.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/page_view.hpp"

namespace pellora_sync::shell {

namespace {

constexpr const char* kBridgeName = "pelloraHost";

class WxPageView : public PageView {
 public:
  WxPageView(wxWindow* parent, const ShellContext& context, PageViewEvents events)
      : context_(context), events_(std::move(events)) {
    view_ = wxWebView::New();
    // Create starts loading index.html straight away, so the handler that serves the assets has to
    // be registered first.
    view_->RegisterHandler(
        wxSharedPtr<wxWebViewHandler>(new AssetSchemeHandler(wxString::FromUTF8(context.scheme), context.assets)));
    view_->Create(parent, wxID_ANY, wxString::FromUTF8(context.origin + "/index.html"));
    view_->AddScriptMessageHandler(kBridgeName);
    // A navigation that leaves the app's origin is vetoed before loading() is reported, so the
    // owner hears only of pages from its own assets.
    view_->Bind(wxEVT_WEBVIEW_NAVIGATING, [this](wxWebViewEvent& event) {
      if (!is_app_origin(context_, event.GetURL().utf8_string())) return event.Veto();
      events_.loading();
    });
    view_->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [this](wxWebViewEvent& event) {
      // The address passed on is the one the view shows when the event is handled, not one the
      // message claims for itself.
      events_.message(view_->GetCurrentURL().utf8_string(), event.GetString().utf8_string());
    });
    view_->Bind(wxEVT_WEBVIEW_NEWWINDOW, [](wxWebViewEvent&) {});  // no second window, no other origin
  }

  wxWindow* window() override { return view_; }

  // Returns without waiting for the page to run the script.
  void deliver(const std::string& message) override { view_->RunScriptAsync(wxString::FromUTF8(delivery_script(message))); }

  void edit(MenuRole role) override {
    switch (role) {
      case MenuRole::undo: return view_->Undo();
      case MenuRole::redo: return view_->Redo();
      case MenuRole::cut: return view_->Cut();
      case MenuRole::copy: return view_->Copy();
      case MenuRole::paste: return view_->Paste();
      case MenuRole::select_all: return view_->SelectAll();
      default: return;
    }
  }

 private:
  // Held by reference and read on every navigation, so the context given to make_page_view must
  // outlive this object.
  const ShellContext& context_;
  PageViewEvents events_;
  // Not deleted here: Create makes it a child of the parent window, and wxWidgets destroys
  // children with their parent.
  wxWebView* view_ = nullptr;
};

}  // namespace

std::unique_ptr<PageView> make_page_view(wxWindow* parent, const ShellContext& context, PageViewEvents events) {
  return std::make_unique<WxPageView>(parent, context, std::move(events));
}

}  // namespace pellora_sync::shell
