// The page in WebView2, hosted by the window itself: the controller sits in a
// child window of the frame, assets come from memory through WebResourceRequested
// under the app's https origin, messages go through WebMessageReceived and
// PostWebMessageAsString, and failures of the web view are recovered once.
// What is decided here lives in plain functions of their own (asset_response,
// page_script, page_messages, page_editing, page_theme, webview_recovery); this
// file is the COM glue around them.

#include <windows.h>

#include <dwmapi.h>
#include <shlwapi.h>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "pellora_common/path_text.hpp"
#include "shell/asset_response.hpp"
#include "shell/page_editing.hpp"
#include "shell/page_messages.hpp"
#include "shell/page_script.hpp"
#include "shell/page_theme.hpp"
#include "shell/page_view.hpp"
#include "shell/webview2_com.hpp"
#include "shell/webview2_loader.hpp"
#include "shell/webview2_start.hpp"
#include "shell/webview_recovery.hpp"

namespace pellora_sync::shell {

namespace {

#ifdef NDEBUG
// Also decides whether the browser's own accelerator keys work and, on a runtime without context
// menu events, whether its default menu stays.
constexpr bool kDevTools = false;
#else
constexpr bool kDevTools = true;
#endif
constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE, Windows 10 20H1 and later

// The message conversions serve URLs, headers and scripts here too, so bytes that are not UTF-8
// become U+FFFD in those as well.
std::u16string utf16(std::string_view text) { return posted_message_text(text); }
std::string utf8(const std::u16string& text) { return page_call_text(text); }

std::string hresult_text(HRESULT hr) {
  char text[32];
  std::snprintf(text, sizeof text, "error 0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// The system's choice for applications, until the page tells its own.
bool system_prefers_dark() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS read =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  // A missing or unreadable value counts as light; only a stored 0 means dark.
  return read == ERROR_SUCCESS && light == 0;
}

// The theme note the page sent last, kept as it came.
std::optional<bool> saved_theme(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string note((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that is missing or holds anything but a note gives nothing, so the constructor falls
  // back to the system's choice.
  return theme_note_is_dark(note);
}

std::filesystem::path local_app_data() {
  std::vector<wchar_t> value(32768);
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
  // The call returns 0 for a missing variable and the size it needs when the buffer is too small.
  // Both give an empty path, which leaves the user data folder and the theme file unset.
  if (length == 0 || length >= value.size()) return {};
  return std::filesystem::path(std::wstring(value.data(), length));
}

// Everything the callbacks reach; they hold it weakly, so a callback that comes
// after the window has gone does nothing.
struct WebView2State : std::enable_shared_from_this<WebView2State> {
  // Not owned. It must outlive this state, since the event handlers read the origin and the assets
  // through it.
  const ShellContext* context = nullptr;
  PageViewEvents events;
  // Created with new as a child of the frame, so wx destroys it, not this state.
  wxWindow* host = nullptr;
  // Kept after the first start because set_up registers it again with each new web view.
  std::u16string script;
  std::filesystem::path user_data;
  std::filesystem::path theme_file;  // the page's last theme, for the first paint of the next start
  // Environment, controller and view are filled in this order by asynchronous steps and cleared
  // together by close_view, so code that may run in between must check for null.
  com::Ptr<ICoreWebView2Environment> environment;
  com::Ptr<ICoreWebView2Controller> controller;
  com::Ptr<ICoreWebView2> view;
  // Outlasts the controller, so a view created again after a failure starts in the theme the page
  // last told.
  bool dark = false;
  std::optional<RecoveryClock::time_point> last_recovery;
  // Nothing resets this: once set, fail ignores further reports, so the user sees one error box
  // and not a series.
  bool given_up = false;

  void log(const std::string& line) {
    if (events.log) events.log(line);
  }

  void create_environment();
  void create_controller();
  void set_up(com::Ptr<ICoreWebView2Controller> created);
  void fail(WebViewFailure failure, const std::string& detail);
  void close_view();
  void fit();
  void apply_theme();
  void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  void on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args);
};

// Turns a function on the state into a COM callback. The lock keeps the state alive for the whole
// call even if the window goes meanwhile, and WebView2 gets S_OK either way.
template <typename Function>
auto weakly(const std::shared_ptr<WebView2State>& state, Function function) {
  return [weak = std::weak_ptr<WebView2State>(state), function](auto... args) -> HRESULT {
    if (auto alive = weak.lock()) function(*alive, args...);
    return S_OK;
  };
}

// First of three steps: environment, controller, set_up. Each completion handler starts the next
// step, and an error goes to fail whether the call itself reports it or its completion does.
void WebView2State::create_environment() {
  auto factory = webview2_environment_factory();
  if (!factory) return fail(WebViewFailure::start, "WebView2Loader.dll is gone");
  const std::wstring folder = user_data.wstring();
  auto completed = com::handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                ICoreWebView2Environment*>(
      weakly(shared_from_this(), [](WebView2State& self, HRESULT hr, ICoreWebView2Environment* created) {
        if (FAILED(hr) || !created) return self.fail(WebViewFailure::start, "environment: " + hresult_text(hr));
        self.environment = com::Ptr<ICoreWebView2Environment>::share(created);
        self.create_controller();
      }));
  // Success here means only that creation has begun; the environment arrives in the handler. With
  // no folder, null lets WebView2 choose its default place for user data.
  const HRESULT hr = factory(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, completed.get());
  if (FAILED(hr)) fail(WebViewFailure::start, "environment: " + hresult_text(hr));
}

void WebView2State::create_controller() {
  auto completed = com::handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                ICoreWebView2Controller*>(
      weakly(shared_from_this(), [](WebView2State& self, HRESULT hr, ICoreWebView2Controller* created) {
        if (FAILED(hr) || !created) return self.fail(WebViewFailure::start, "controller: " + hresult_text(hr));
        self.set_up(com::Ptr<ICoreWebView2Controller>::share(created));
      }));
  // The host window becomes the controller's parent, so it must already exist as a native window.
  const HRESULT hr = environment->CreateCoreWebView2Controller(static_cast<HWND>(host->GetHWND()), completed.get());
  if (FAILED(hr)) fail(WebViewFailure::start, "controller: " + hresult_text(hr));
}

// Runs for each controller, the first one and those made during recovery. Settings, filters and
// handlers belong to one web view, so anything the page relies on has to be registered here again.
void WebView2State::set_up(com::Ptr<ICoreWebView2Controller> created) {
  controller = std::move(created);
  if (FAILED(controller->get_CoreWebView2(view.put())) || !view) {
    return fail(WebViewFailure::start, "no web view in the controller");
  }
  // Colour and size are set before any navigation, so the empty view already has the page's canvas
  // colour and fills the host.
  apply_theme();
  fit();

  com::Ptr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(kDevTools);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
    // F5, Ctrl+P, Ctrl+F and the like; editing keys stay on.
    if (auto keys = settings.query<ICoreWebView2Settings3>()) keys->put_AreBrowserAcceleratorKeysEnabled(kDevTools);
  }
  const auto self = shared_from_this();
  // Each registration below overwrites this token; handlers are not removed one by one but go with
  // their web view.
  EventRegistrationToken token;

  // WebResourceRequested is raised only for URLs that match a filter, so without this one the
  // page's files would be looked for on the network.
  const std::u16string filter = utf16(context->origin + "/*");
  view->AddWebResourceRequestedFilter(com::wide(filter), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view->add_WebResourceRequested(
      com::handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                   ICoreWebView2WebResourceRequestedEventArgs*>(
          weakly(self, [](WebView2State& s, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            s.on_resource(args);
          }))
          .get(),
      &token);
  view->add_WebMessageReceived(
      com::handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                   ICoreWebView2WebMessageReceivedEventArgs*>(
          weakly(self, [](WebView2State& s, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            s.on_message(args);
          }))
          .get(),
      &token);
  view->add_NavigationStarting(
      com::handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                   ICoreWebView2NavigationStartingEventArgs*>(
          weakly(self, [](WebView2State& s, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            com::TaskString uri;
            args->get_Uri(uri.put());
            // The check comes before loading is reported, so the window hears only of documents
            // from the app's origin; any other navigation is cancelled.
            if (!is_app_origin(*s.context, utf8(uri.text()))) {
              args->put_Cancel(TRUE);
              return;
            }
            s.events.loading();
          }))
          .get(),
      &token);
  // No second window, and nothing the page opens leaves the app's origin.
  view->add_NewWindowRequested(
      com::handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                   ICoreWebView2NewWindowRequestedEventArgs*>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); })
          .get(),
      &token);
  view->add_ProcessFailed(
      com::handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          weakly(self, [](WebView2State& s, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            // Only the loss of the page's renderer or of the whole browser process is passed to
            // fail; the kind selects the recovery.
            COREWEBVIEW2_PROCESS_FAILED_KIND kind;
            if (FAILED(args->get_ProcessFailedKind(&kind))) return;
            // Other processes (GPU, utilities, frames) WebView2 brings back itself.
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
              s.fail(WebViewFailure::renderer_exited, {});
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
              s.fail(WebViewFailure::renderer_unresponsive, {});
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
              s.fail(WebViewFailure::browser_exited, {});
            }
          }))
          .get(),
      &token);
  controller->add_AcceleratorKeyPressed(
      com::handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                   ICoreWebView2AcceleratorKeyPressedEventArgs*>(
          weakly(self, [](WebView2State& s, ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            s.on_key(args);
          }))
          .get(),
      &token);
  // The query gives nothing on a runtime that lacks this interface, and the fallback then turns
  // the whole menu off in release builds.
  if (auto menus = view.query<ICoreWebView2_11>()) {
    menus->add_ContextMenuRequested(
        com::handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                     ICoreWebView2ContextMenuRequestedEventArgs*>(
            weakly(self, [](WebView2State& s, ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
              s.on_context_menu(args);
            }))
            .get(),
        &token);
  } else if (settings && !kDevTools) {
    settings->put_AreDefaultContextMenusEnabled(FALSE);  // a runtime too old to trim the menu
  }

  // The bridge exists before the page's first script runs: navigate once it is in.
  view->AddScriptToExecuteOnDocumentCreated(
      com::wide(script),
      com::handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          weakly(self, [](WebView2State& s, HRESULT hr, LPCWSTR) {
            if (FAILED(hr)) return s.fail(WebViewFailure::start, "document script: " + hresult_text(hr));
            s.view->Navigate(com::wide(utf16(s.context->origin + "/index.html")));
          }))
          .get());
}

void WebView2State::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  com::Ptr<ICoreWebView2WebResourceRequest> request;
  // Returning without a response leaves the request to WebView2's own handling.
  if (FAILED(args->get_Request(request.put())) || !request) return;
  com::TaskString uri, method;
  request->get_Uri(uri.put());
  request->get_Method(method.put());
  const AssetResponse answer = answer_asset_request(context->assets, context->origin, utf8(method.text()),
                                                    utf8(uri.text()));
  // SHCreateMemStream copies the bytes, so the stream stays valid after answer goes out of scope
  // at the end of this method.
  com::Ptr<IStream> body = com::Ptr<IStream>::adopt(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  com::Ptr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), answer.status, com::wide(utf16(answer.reason)),
                                                       com::wide(utf16(answer.headers)), response.put()))) {
    args->put_Response(response.get());
  }
}

// Two kinds of message share this event. A string is a bridge call and goes to the window; an
// object can only be the theme note, which is handled here and not passed on.
void WebView2State::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  com::TaskString source;
  args->get_Source(source.put());
  const std::string url = utf8(source.text());
  // Checked for each message, before its content is read, so neither a bridge call nor a theme
  // note is taken from a document of another origin.
  if (!is_app_origin(*context, url)) return;
  com::TaskString text;
  // This call fails for a message that is not a string, and that failure is what leads on to the
  // theme note.
  if (SUCCEEDED(args->TryGetWebMessageAsString(text.put()))) {
    events.message(url, page_call_text(text.text()));
    return;
  }
  com::TaskString json;
  if (FAILED(args->get_WebMessageAsJson(json.put()))) return;
  const std::string note = utf8(json.text());
  auto dark_now = theme_note_is_dark(note);
  // A note that changes nothing stops here, which spares a repaint and a write to the file.
  if (!dark_now || *dark_now == dark) return;
  dark = *dark_now;
  apply_theme();
  // Written as the JSON that came, so saved_theme can read it at the next start with the same
  // parser.
  if (!theme_file.empty()) std::ofstream(theme_file, std::ios::binary | std::ios::trunc) << note;
}

void WebView2State::on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind;
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return;
  // Key-up events arrive here too, and acting on them would run a menu item twice for one press.
  // Keys pressed with Alt come as system key-downs, so both kinds of key-down count.
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return;
  int code = 0;
  // Virtual key codes of letters and digits equal their ASCII characters and pass unchanged.
  // Function keys are shifted to wx's range: F5 is VK_F1 + 4 and becomes WXK_F1 + 4. Any other key
  // is left to the page.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    code = static_cast<int>(key);
  } else if (key >= VK_F1 && key <= VK_F24) {
    code = WXK_F1 + static_cast<int>(key - VK_F1);
  } else {
    return;
  }
  int flags = wxACCEL_NORMAL;
  // The high bit of GetKeyState means the key is down. Ctrl+Shift+S thus reaches the window as
  // wxACCEL_CTRL | wxACCEL_SHIFT with code 'S'.
  if (GetKeyState(VK_CONTROL) & 0x8000) flags |= wxACCEL_CTRL;
  if (GetKeyState(VK_SHIFT) & 0x8000) flags |= wxACCEL_SHIFT;
  if (GetKeyState(VK_MENU) & 0x8000) flags |= wxACCEL_ALT;
  // The window's shortcuts are asked first, so an Alt shortcut in the menu wins over opening a
  // submenu by its letter.
  if (events.shortcut(flags, code)) {
    args->put_Handled(TRUE);
  } else if (flags == wxACCEL_ALT && key >= 'A' && key <= 'Z') {
    // Alt and a letter open the menu it underlines, as in the frame itself.
    PostMessageW(static_cast<HWND>(wxGetTopLevelParent(host)->GetHWND()), WM_SYSCOMMAND, SC_KEYMENU,
                 static_cast<LPARAM>(key - 'A' + 'a'));
    // The command was posted, not sent, so this handler returns before the menu starts its own
    // message loop.
    args->put_Handled(TRUE);
  }
}

void WebView2State::on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  com::Ptr<ICoreWebView2ContextMenuTarget> target;
  com::Ptr<ICoreWebView2ContextMenuItemCollection> items;
  // Without the target or the items nothing can be filtered, so no menu appears instead of the
  // browser's full one.
  if (FAILED(args->get_ContextMenuTarget(target.put())) || FAILED(args->get_MenuItems(items.put()))) {
    args->put_Handled(TRUE);
    return;
  }
  BOOL editable = FALSE, selection = FALSE;
  target->get_IsEditable(&editable);
  target->get_HasSelection(&selection);
  UINT32 count = 0;
  items->get_Count(&count);
  // Goes from the end because removing an item moves the later ones down: after index 4 is
  // removed, 3 to 0 still name the same items. The test comes before the decrement, so a count of
  // 0 skips the loop and the unsigned index does not wrap inside it.
  for (UINT32 i = count; i-- > 0;) {
    com::Ptr<ICoreWebView2ContextMenuItem> item;
    com::TaskString name;
    if (SUCCEEDED(items->GetValueAtIndex(i, item.put())) && item) item->get_Name(name.put());
    if (!keeps_context_menu_item(utf8(name.text()), editable, selection)) items->RemoveValueAtIndex(i);
  }
  items->get_Count(&count);
  if (count == 0) args->put_Handled(TRUE);  // no menu at all
}

// Start errors and lost processes end here. next_recovery chooses the step from the kind of
// failure and the time of the last recovery, and the step is logged before it is taken.
void WebView2State::fail(WebViewFailure failure, const std::string& detail) {
  if (given_up) return;
  const auto now = RecoveryClock::now();
  const RecoveryStep step = next_recovery(failure, last_recovery, now);
  log(failure_log_line(failure, detail, step));
  if (step == RecoveryStep::give_up) {
    given_up = true;
    const std::string message = failure_message(failure, detail);
    // A message box runs its own event loop, so it is queued to open after the current WebView2
    // callback has returned. The texts are captured by value because this call's locals are gone
    // by then.
    wxTheApp->CallAfter([message, title = std::string(context->window.title), host = host] {
      wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(title), wxOK | wxICON_ERROR,
                   wxGetTopLevelParent(host));
    });
    return;
  }
  // Recorded before the attempt, so if the attempt fails too, the next call measures from this
  // one.
  last_recovery = now;
  // A reload needs a web view that still exists; without one, the step falls through to creating
  // everything again.
  if (step == RecoveryStep::reload && view) {
    view->Reload();
    return;
  }
  // Created again from the start, after the current call into us has returned.
  close_view();
  // Held weakly: if the window closes before the queued call runs, no new web view is created for
  // it.
  wxTheApp->CallAfter([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->create_environment();
  });
}

// Used by recovery and by the destructor. Close shuts the web view down even if something else
// still holds a reference, so it comes before the pointers are dropped; a second call finds no
// controller and changes nothing.
void WebView2State::close_view() {
  if (controller) controller->Close();
  view = {};
  controller = {};
  environment = {};
}

void WebView2State::fit() {
  // A size that arrives before the controller exists is not lost, since set_up calls this method
  // again.
  if (!controller) return;
  const wxSize size = host->GetClientSize();
  controller->put_Bounds(RECT{0, 0, size.x, size.y});
}

// Colours three surfaces alike: the host window, the web view's background behind the page, and
// the title bar. It runs before there is a controller, for each new controller, and when the page
// changes its theme.
void WebView2State::apply_theme() {
  const Rgb canvas = page_canvas(dark);
  host->SetBackgroundColour(wxColour(canvas.red, canvas.green, canvas.blue));
  host->Refresh();
  if (auto colours = controller.query<ICoreWebView2Controller2>()) {
    colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, canvas.red, canvas.green, canvas.blue});
  }
  // The attribute is read as a four-byte BOOL, so the address of the one-byte bool would not do.
  const BOOL use_dark = dark;
  DwmSetWindowAttribute(static_cast<HWND>(wxGetTopLevelParent(host)->GetHWND()), kUseImmersiveDarkMode, &use_dark, sizeof use_dark);
}

// The wx side of the page: it holds the state, ties window events to it and passes on messages and
// edits. It keeps the only lasting shared_ptr to the state, so once it is destroyed the weak
// pointers in callbacks and event bindings expire.
class WebView2PageView : public PageView {
 public:
  WebView2PageView(wxWindow* parent, const ShellContext& context, PageViewEvents events)
      : state_(std::make_shared<WebView2State>()) {
    WebView2State& s = *state_;
    s.context = &context;
    s.events = std::move(events);
    s.host = new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
    s.script = utf16(document_created_script(context.origin));
    if (auto local = local_app_data(); !local.empty()) {
      s.user_data = webview2_user_data_folder(local);
      s.theme_file = s.user_data.parent_path() / "page-theme.json";
    }
    // The saved theme comes first, then the system's; a note from the page replaces either once it
    // loads.
    s.dark = saved_theme(s.theme_file).value_or(system_prefers_dark());
    s.apply_theme();

    // Bound to windows that may outlive this view: each looks for the state first.
    const std::weak_ptr<WebView2State> weak = state_;
    // Wraps an action as an event handler that does nothing while there is no controller. The
    // event is skipped in every case, so wx and the frame's other handlers still receive it.
    auto with_view = [weak](auto act) {
      return [weak, act](auto& event) {
        if (auto state = weak.lock(); state && state->controller) act(*state, event);
        event.Skip();
      };
    };
    s.host->Bind(wxEVT_SIZE, with_view([](WebView2State& state, wxSizeEvent&) { state.fit(); }));
    // Keyboard focus given to the host, or to the window, goes on to the page.
    s.host->Bind(wxEVT_SET_FOCUS, with_view([](WebView2State& state, wxFocusEvent&) {
      state.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }));
    wxWindow* frame = wxGetTopLevelParent(s.host);
    frame->Bind(wxEVT_ACTIVATE, with_view([](WebView2State& state, wxActivateEvent& event) {
      if (event.GetActive()) state.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }));
    frame->Bind(wxEVT_MOVE, with_view([](WebView2State& state, wxMoveEvent&) {
      // WebView2 places its popups, such as drop-down lists, by screen position and must be told
      // when the frame moves, as its bounds within the host stay the same.
      state.controller->NotifyParentWindowPositionChanged();
    }));
    frame->Bind(wxEVT_ICONIZE, with_view([](WebView2State& state, wxIconizeEvent& event) {
      // A minimised frame hides the web view, so it need not render; restoring the frame shows it
      // again.
      state.controller->put_IsVisible(!event.IsIconized());
    }));
    // Comes last, because a failure may be reported during this very call and fail uses the
    // context, events and host set above.
    s.create_environment();
  }

  // Window event bindings may outlast this object; with the controller closed and cleared here,
  // they find nothing to act on.
  ~WebView2PageView() override { state_->close_view(); }

  wxWindow* window() override { return state_->host; }

  void deliver(const std::string& message) override {
    // Before the page exists nobody has asked it anything, and nobody listens.
    if (state_->view) state_->view->PostWebMessageAsString(com::wide(posted_message_text(message)));
  }

  void edit(MenuRole role) override {
    if (!state_->view) return;
    // Key-down and key-up are sent in this order, without waiting for the results, which are
    // ignored. A role that is no editing command gives an empty list, so nothing is sent.
    for (const std::string& event : edit_key_events(role)) {
      state_->view->CallDevToolsProtocolMethod(
          L"Input.dispatchKeyEvent", com::wide(utf16(event)),
          com::handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR>(
              [](HRESULT, LPCWSTR) { return S_OK; })
              .get());
    }
  }

 private:
  std::shared_ptr<WebView2State> state_;
};

}  // namespace

std::unique_ptr<PageView> make_page_view(wxWindow* parent, const ShellContext& context, PageViewEvents events) {
  return std::make_unique<WebView2PageView>(parent, context, std::move(events));
}

}  // namespace pellora_sync::shell
