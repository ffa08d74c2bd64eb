// What the Windows window's WebView2 layer decides, as plain functions: the answer
// to an asset request, the document-created bridge script, the framing of page
// messages and the origin check. Run on Linux and under Wine alike.

#include <boost/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "packed_assets.hpp"
#include "pellora_common/utf8.hpp"
#include "shell/asset_response.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/page_messages.hpp"
#include "shell/page_script.hpp"
#include "shell/page_theme.hpp"
#include "shell/shell_context.hpp"

namespace pellora_sync::shell {
namespace {

namespace json = boost::json;
// Written without a trailing slash because the tests append their own path to it. The asset
// answers, the origin check and the bridge script are all given this same value.
constexpr std::string_view kOrigin = "https://app.pellora-sync.example";

// Packs four assets, sends each method and URL through answer_asset_request and compares status,
// headers and body exactly.
TEST(WebView2Assets, RequestsAnswerStatusTypeAndBody) {
  PackedAssets assets;
  const std::string index = "<!doctype html><title>Pellora Sync</title>";
  // Far longer than the other bodies, so an answer that cuts a large asset short fails the
  // comparison.
  const std::string script(200000, 'j');
  assets.add("/index.html", index);
  assets.add("/assets/index-1.js", script);
  // The length of 8 takes the bytes without the literal's terminator. Byte 0x89 is not valid UTF-8
  // here, so a body that passed through a text conversion would no longer match.
  assets.add("/icon.png", std::string("\x89PNG\r\n\x1a\n", 8));
  // Stored with a real space while the request below spells it %20, so the path has to be
  // percent-decoded before the lookup.
  assets.add("/fonts/IBM Plex.woff2", "wOF2");
  struct Case {
    const char* method;
    const char* url;
    int status;
    const char* headers;
    std::string body;
  };
  // Must outlive the table below, whose rows keep only the pointer from c_str(). Headers are
  // compared as one string, so their order, the CRLF between them and the absence of one at the
  // end all count.
  const std::string html = "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-cache";
  // The root with and without its slash gives index.html, and a query such as ?v=1 plays no part
  // in the lookup. HEAD keeps the headers of GET but has no body. URLs that merely begin with the
  // origin's text, or use http, get 404 without headers rather than the index.html fallback.
  const Case cases[] = {
      {"GET", "https://app.pellora-sync.example/index.html", 200, html.c_str(), index},
      {"GET", "https://app.pellora-sync.example/", 200, html.c_str(), index},
      {"GET", "https://app.pellora-sync.example", 200, html.c_str(), index},
      {"GET", "https://app.pellora-sync.example/assets/index-1.js?v=1", 200,
       "Content-Type: text/javascript; charset=utf-8\r\nCache-Control: no-cache", script},
      {"GET", "https://app.pellora-sync.example/icon.png", 200, "Content-Type: image/png\r\nCache-Control: no-cache",
       std::string("\x89PNG\r\n\x1a\n", 8)},
      {"GET", "https://app.pellora-sync.example/fonts/IBM%20Plex.woff2", 200,
       "Content-Type: font/woff2\r\nCache-Control: no-cache", "wOF2"},
      // Any other path is the page's own route: index.html.
      {"GET", "https://app.pellora-sync.example/library/Rock", 200, html.c_str(), index},
      {"GET", "https://app.pellora-sync.example/assets/missing.js", 200, html.c_str(), index},
      {"HEAD", "https://app.pellora-sync.example/index.html", 200, html.c_str(), ""},
      {"POST", "https://app.pellora-sync.example/index.html", 405, "Allow: GET, HEAD", ""},
      {"GET", "https://app.pellora-sync.example.evil.test/index.html", 404, "", ""},
      {"GET", "https://app.pellora-sync.example@evil.test/", 404, "", ""},
      {"GET", "http://app.pellora-sync.example/index.html", 404, "", ""},
      {"GET", "https://example.com/", 404, "", ""},
  };
  for (const Case& c : cases) {
    const AssetResponse answer = answer_asset_request(assets.table, kOrigin, c.method, c.url);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.url;
    EXPECT_EQ(answer.headers, c.headers) << c.method << " " << c.url;
    EXPECT_EQ(answer.body, c.body) << c.method << " " << c.url;
    // Only required to be present, for refusals as well as for 200; its wording is left open.
    EXPECT_FALSE(answer.reason.empty()) << c.url;
  }
}

TEST(WebView2Assets, ADamagedAssetIsAServerError) {
  PackedAssets assets;
  assets.add("/index.html", "<!doctype html>");
  // The table's only entry is index.html, so index 0 is the asset that the request for "/" reads.
  assets.table[0].size += 5;  // the decompressed size no longer fits
  const AssetResponse answer = answer_asset_request(assets.table, kOrigin, "GET", std::string(kOrigin) + "/");
  EXPECT_EQ(answer.status, 500);
  // Nothing of the damaged asset may be sent along with the error.
  EXPECT_TRUE(answer.body.empty());
}

TEST(WebView2Origin, OnlyTheAppsHttpsOriginBelongsToTheApp) {
  // A plain prefix comparison would accept several of the false rows, such as "examplex", ":8443"
  // and "@evil.test". What follows the origin decides: the end of the text, a slash or a # is
  // accepted. The origin appearing later in a URL does not count either.
  const std::pair<const char*, bool> cases[] = {
      {"https://app.pellora-sync.example/index.html", true},
      {"https://app.pellora-sync.example", true},
      {"https://app.pellora-sync.example/?folder=a#b", true},
      {"https://app.pellora-sync.example#x", true},
      {"https://app.pellora-sync.example.evil.test/", false},
      {"https://app.pellora-sync.example:8443/", false},
      {"https://app.pellora-sync.example@evil.test/", false},
      {"https://app.pellora-sync.examplex/", false},
      {"http://app.pellora-sync.example/", false},
      {"https://evil.test/https://app.pellora-sync.example/", false},
      {"about:blank", false},
      {"", false},
  };
  for (auto [url, own] : cases) EXPECT_EQ(is_app_origin(kOrigin, url), own) << url;
  // An empty origin is a prefix of every URL, so it needs a refusal of its own.
  EXPECT_FALSE(is_app_origin("", "https://anything/")) << "no origin is nobody's";
}

// A columns listing of `files` files the way the host answers list_files.
std::string listing_reply(int files) {
  // The folder column holds indexes into this array. File 3 gets 3 % 2 = 1 and so lies in
  // "Rock/Album 🎸/", while even files lie in "", the first entry.
  json::array folders{"", "Rock/Album 🎸/"};
  json::array folder, size, modified;
  std::string names;
  for (int i = 0; i < files; ++i) {
    folder.emplace_back(i % 2);
    size.emplace_back(1000 + i);
    // The LL suffixes keep the sum in 64 bits; the base alone does not fit in 32.
    modified.emplace_back(1700000000000LL + i * 1000LL);
    // Names travel as one string joined by slashes, which cannot occur inside a file name.
    // Skipping the first round leaves no separator at the front, so two files give "Song 0
    // ….mp3/Song 1 ….mp3".
    if (i) names += '/';
    // Each name mixes what transport could spoil: a four-byte character, a quote and a backslash
    // that JSON must escape, and U+2028, which JavaScript treats as a line terminator.
    names += "Song " + std::to_string(i) + " 🎵 \"ü\" \\ \xE2\x80\xA8.mp3";
  }
  // Entry i of folder, size and last_modified and the i-th part of name describe the same file, so
  // the columns must keep equal length and order.
  json::object value{{"folders", folders}, {"folder", folder}, {"name", names}, {"size", size},
                     {"last_modified", modified}};
  return reply_message(7, pellora_common::Result<json::value>(json::value(std::move(value))));
}

TEST(WebView2Messages, AHundredThousandFileReplyArrivesIntactWithAstralNames) {
  const std::string reply = listing_reply(100000);
  const std::u16string posted = posted_message_text(reply);
  // The page receives exactly the JSON text: one UTF-16 unit per ASCII byte, and
  // every 🎵 (U+1F3B5) as its surrogate pair.
  EXPECT_NE(posted.find(u"\xD83C\xDFB5"), std::u16string::npos);
  // Converting back and comparing the whole text shows that no part of the reply was cut, escaped
  // again or replaced.
  EXPECT_EQ(pellora_common::utf8_from_utf16(posted), reply);
  const json::value parsed = json::parse(pellora_common::utf8_from_utf16(posted));
  const json::object& value = parsed.at("value").as_object();
  EXPECT_EQ(value.at("folder").as_array().size(), 100000u);
  EXPECT_EQ(value.at("folders").as_array()[1].as_string(), "Rock/Album 🎸/");
  const std::string names(value.at("name").as_string());
  // Covers the end of the first name, the separator and the start of the second, so it checks both
  // the unescaping and the joining.
  EXPECT_TRUE(names.starts_with("Song 0 🎵 \"ü\" \\ \xE2\x80\xA8.mp3/Song 1 🎵")) << names.substr(0, 40);
}

TEST(WebView2Messages, TextIsCarriedUnitForUnit) {
  // The literal "a\xFF" "b" is split because a hex escape would otherwise take the b as another
  // digit. Bytes ED A0 80 would encode U+D800, and each of the three becomes its own U+FFFD. The
  // last row passes a length of 6, since a bare literal would end at the NUL.
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u""},
      {"{\"a\":1}", u"{\"a\":1}"},
      {"\xC3\xBC\xE2\x82\xAC", u"\u00FC\u20AC"},             // ü €: above U+00FF stays itself
      {"\xF0\x9F\x8E\xB5", u"\xD83C\xDFB5"},                 // 🎵
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},                 // U+10FFFF
      {"a\xFF" "b", u"a\uFFFD" "b"},                         // not UTF-8
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},               // an encoded surrogate is no character
      {std::string("nul\0in", 6), std::u16string(u"nul\0in", 6)},
  };
  for (const auto& [utf8, utf16] : cases) EXPECT_EQ(posted_message_text(utf8), utf16) << utf8;
}

TEST(WebView2Messages, PageCallsAreReadOrRefusedWithoutAnAnswer) {
  struct Case {
    std::u16string text;
    bool call;
    std::string cmd;
    std::string path;
  };
  // The first row carries the character as a JSON escape, which the JSON parser decodes; the
  // second carries the surrogates themselves, which page_call_text has to convert. Refused are a
  // cut-off object, text that is not JSON, an array, a call without an id and empty text.
  const Case cases[] = {
      {u"{\"id\":3,\"cmd\":\"set_paths\",\"args\":{\"path\":\"C:\\\\Musik \\uD83C\\uDFB5\",\"selectedRoots\":[]}}",
       true, "set_paths", "C:\\Musik 🎵"},
      // The same character sent raw, as JSON.stringify leaves it.
      {u"{\"id\":4,\"cmd\":\"set_paths\",\"args\":{\"path\":\"\xD83C\xDFB5\",\"selectedRoots\":[]}}", true,
       "set_paths", "🎵"},
      // A lone surrogate cannot become UTF-8: it arrives as U+FFFD.
      {u"{\"id\":5,\"cmd\":\"set_paths\",\"args\":{\"path\":\"a\xD83C\",\"selectedRoots\":[]}}", true, "set_paths",
       "a\xEF\xBF\xBD"},
      {u"{\"id\":6,\"cmd\":\"get_path\"", false, "", ""},
      {u"not json", false, "", ""},
      {u"[1,2]", false, "", ""},
      {u"{\"cmd\":\"get_path\",\"args\":{}}", false, "", ""},
      {u"", false, "", ""},
  };
  for (const Case& c : cases) {
    auto call = parse_bridge_call(page_call_text(c.text));
    // Has to be an ASSERT: the lines below read call.value(), which needs a successful parse. Rows
    // that expect a refusal leave the loop body before that.
    ASSERT_EQ(call.ok(), c.call) << page_call_text(c.text);
    if (!c.call) continue;
    EXPECT_EQ(call.value().cmd, c.cmd);
    EXPECT_EQ(call.value().args.at("path").as_string(), c.path);
  }
}

TEST(WebView2Theme, OnlyAThemeNoteSetsTheTheme) {
  // The result has three states: true for dark, false for light and empty for a note that is not
  // about the theme. The match is strict, so another letter case, a value that is not a string or
  // an additional key gives empty.
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {R"({"theme":"dark"})", true},     {R"({"theme":"light"})", false},
      {R"({"theme":"Dark"})", {}},       {R"({"theme":true})", {}},
      {R"({"theme":"dark","x":1})", {}}, {R"("dark")", {}},
      {R"({"id":1,"cmd":"get_path"})", {}}, {"{", {}},
      {"", {}},
  };
  for (auto [note, dark] : cases) EXPECT_EQ(theme_note_is_dark(note), dark) << note;
  // Asks only that the two themes differ, so either canvas colour can change without touching this
  // test.
  EXPECT_NE(page_canvas(true), page_canvas(false));
}

TEST(WebView2Script, NamesTheOriginAsAStringLiteral) {
  const std::string script = document_created_script(kOrigin);
  EXPECT_NE(script.find(R"(window.location.origin !== "https://app.pellora-sync.example")"), std::string::npos);
  EXPECT_EQ(script.find("ORIGIN"), std::string::npos);
  // Whatever the origin holds stays inside the literal.
  const std::string odd = document_created_script("https://a\"b\\c\u2028");
  // The quote and the backslash must each gain a backslash, or the quote would end the literal
  // early. The search stops before U+2028, so the way that character is written is not fixed here.
  EXPECT_NE(odd.find(R"("https://a\"b\\c)"), std::string::npos) << odd.substr(0, 200);
  // The page's messages are never wrapped in a script of their own.
  EXPECT_EQ(script.find("eval"), std::string::npos);
}

// Runs the script in Node.js with a fake of WebView2's window.chrome.webview.
const char* kNodeHarness = R"js(
const script = require("fs").readFileSync(process.argv[2], "utf8");
function load(origin, top) {
  const seen = { posted: [], received: [], listeners: {}, observers: [] };
  const window = {
    location: { origin },
    chrome: { webview: {
      postMessage: (m) => seen.posted.push(m),
      addEventListener: (type, f) => { seen.listeners[type] = f; },
    } },
    matchMedia: () => ({ matches: false, addEventListener() {} }),
    addEventListener() {},
  };
  window.top = top ? window : {};
  let classes = null;  // of the page's root element, once the page has built it
  const root = { classList: { contains: (c) => classes.includes(c) } };
  const document = { querySelector: (s) => (s === ".pl-root" && classes ? root : null) };
  class MutationObserver {
    constructor(f) { this.f = f; seen.observers.push(this); }
    observe(target) { this.target = target; }
    disconnect() { this.target = undefined; }
  }
  new Function("window", "document", "MutationObserver", "setTimeout", script)(
    window, document, MutationObserver, setTimeout);
  const setRoot = (now) => {
    classes = now;
    for (const o of seen.observers) if (o.target) o.f([]);
  };
  return { window, seen, setRoot };
}
const own = load(process.argv[3], true);
own.window.__PELLORA__ = { receive: (m) => own.seen.received.push(m) };
own.window.pelloraHost.postMessage('{"id":1,"cmd":"get_path","args":{}}');
own.window.pelloraHost.postMessage(42);
own.seen.listeners.message({ data: '{"kind":"event","event":"x","payload":null}' });
own.seen.listeners.message({ data: { kind: "event" } });
own.setRoot(["pl-root", "theme-dark"]);
own.setRoot(["pl-root", "theme-dark"]);
own.setRoot(["pl-root", "theme-light"]);
const other = load("https://evil.test", true);
const frame = load(process.argv[3], false);
console.log(JSON.stringify({
  posted: own.seen.posted, received: own.seen.received,
  frozen: Object.isFrozen(own.window.pelloraHost),
  other: [typeof other.window.pelloraHost, other.seen.posted.length, Object.keys(other.seen.listeners).length],
  frame: [typeof frame.window.pelloraHost, frame.seen.posted.length],
}));
)js";

// The harness loads the script three times: as the app's top page, as a top page of another origin
// and as a frame with the app's origin. Only the first may get pelloraHost.
TEST(WebView2Script, GivesTheAppsPageTheLinuxBridgeAndNoOtherPage) {
#ifdef _WIN32
  GTEST_SKIP() << "Node.js runs the script on Linux; here only its text is checked";
#else
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "no node on PATH";
  // The process id keeps test programs running at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("page-script-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before node reads it.
  std::ofstream(folder / "script.js") << document_created_script(kOrigin);
  std::ofstream(folder / "harness.js") << kNodeHarness;
  // The harness reads the script's path from argv[2] and the app's origin from argv[3], so the
  // order of the arguments matters.
  const std::string command = "node " + (folder / "harness.js").string() + " " + (folder / "script.js").string() +
                              " " + std::string(kOrigin) + " > " + (folder / "out.json").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::stringstream out;
  out << std::ifstream(folder / "out.json").rdbuf();
  std::filesystem::remove_all(folder);
  // The expected posts follow the harness in order. Loading posts light, since the fake matchMedia
  // does not match and no root element exists yet. Then come the call's text and the number 42 as
  // the string "42". The first theme-dark posts dark, its repetition posts nothing, and
  // theme-light posts light.
  const json::value seen = json::parse(out.str());
  // Calls leave as the page's own text; the theme goes as an object, once per change.
  EXPECT_EQ(json::serialize(seen.at("posted")),
            R"([{"theme":"light"},"{\"id\":1,\"cmd\":\"get_path\",\"args\":{}}","42",{"theme":"dark"},{"theme":"light"}])");
  // The harness delivers two messages, a string and an object; only the string reaches receive.
  EXPECT_EQ(json::serialize(seen.at("received")), R"(["{\"kind\":\"event\",\"event\":\"x\",\"payload\":null}"])");
  // Frozen, so code in the page cannot replace postMessage on the bridge object.
  EXPECT_EQ(seen.at("frozen"), json::value(true));
  // On a foreign origin the script leaves no trace: no host object, no theme note and no message
  // listener.
  EXPECT_EQ(json::serialize(seen.at("other")), R"(["undefined",0,0])");
  // The frame has the right origin but its window.top is another object, and that alone must keep
  // the bridge away.
  EXPECT_EQ(json::serialize(seen.at("frame")), R"(["undefined",0])");
#endif
}

}  // namespace
}  // namespace pellora_sync::shell
