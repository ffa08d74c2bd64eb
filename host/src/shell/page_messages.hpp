#pragma once
// The page's messages as WebView2 carries them: UTF-16 strings both ways
// (PostWebMessageAsString / TryGetWebMessageAsString), the JSON text of the bridge
// inside them unchanged. No script is built around a message, so a listing of
// 100,000 files is neither escaped nor parsed twice.

#include <string>
#include <string_view>

namespace pellora_sync::shell {

// Host → page: a message's JSON text as the string the page receives. A byte
// that is not UTF-8 becomes U+FFFD.
std::u16string posted_message_text(std::string_view message);

// Page → host: the text of a page call, for parse_bridge_call. An unpaired
// surrogate (a script may send one) becomes U+FFFD.
std::string page_call_text(std::u16string_view text);

}  // namespace pellora_sync::shell
