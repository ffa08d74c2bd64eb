#include "shell/page_script.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>

namespace pellora_sync::shell {

namespace {

// Messages arrive as the JSON text the host posted (PostWebMessageAsString), which
// the page's receiver parses itself: no script is built around them. Page calls
// leave as strings; the theme note is the only message that is an object, so the
// two can never be taken for each other.
constexpr std::string_view kScript = R"js((() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.top !== window || window.location.origin !== ORIGIN) return;
  Object.defineProperty(window, "pelloraHost", {
    value: Object.freeze({ postMessage: (text) => webview.postMessage(String(text)) }),
  });
  webview.addEventListener("message", (event) => {
    if (typeof event.data === "string" && window.__PELLORA__) window.__PELLORA__.receive(event.data);
  });
  // The theme: a fixed one is a class on the page's root element (.pl-root), else
  // the system's. The root is looked for while the page builds it; then only its
  // class is watched, so a big tree's rendering costs the observer nothing.
  const system = window.matchMedia("(prefers-color-scheme: dark)");
  let root = null;
  let told = null;
  const tell = () => {
    const fixed = root && (root.classList.contains("theme-dark") || root.classList.contains("theme-light"));
    const dark = fixed ? root.classList.contains("theme-dark") : system.matches;
    if (dark === told) return;
    told = dark;
    webview.postMessage({ theme: dark ? "dark" : "light" });
  };
  const watchRoot = new MutationObserver(tell);
  const findRoot = new MutationObserver(() => {
    root = document.querySelector(".pl-root");
    if (!root) return;
    findRoot.disconnect();
    watchRoot.observe(root, { attributes: true, attributeFilter: ["class"] });
    tell();
  });
  findRoot.observe(document, { subtree: true, childList: true });
  window.addEventListener("load", () => setTimeout(() => findRoot.disconnect(), 2000));
  system.addEventListener("change", tell);
  tell();
})();
)js";

}  // namespace

std::string document_created_script(std::string_view origin) {
  std::string script(kScript);
  const std::string literal = boost::json::serialize(boost::json::string_view(origin.data(), origin.size()));
  const std::string_view placeholder = "ORIGIN";
  script.replace(script.find(placeholder), placeholder.size(), literal);
  return script;
}

}  // namespace pellora_sync::shell
