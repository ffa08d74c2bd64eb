/*
 * Fills the placeholders of an endpoint address and tests that an address starts with https.
 * Substitution treats the address as plain text and inserts the values as they are, without
 * percent-encoding them.
 */
#include "pellora_update/endpoint.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace pellora_update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that itself contains the placeholder
  // is not replaced again without end.
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // tolower is defined only for unsigned char values and EOF, so a char that may be
           // negative has to be converted first.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::string substitute_placeholders(std::string_view url, std::string_view current_version,
                                    const UpdateTarget& target) {
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", current_version},
      {"target", target.os},
      {"arch", target.arch},
      {"bundle_type", target.bundle_type ? std::string_view(*target.bundle_type) : "unknown"},
  };
  std::string result(url);
  for (const auto& [name, value] : values) {
    std::string name_text(name);
    replace_all(result, "{{" + name_text + "}}", value);
    // A template that went through a URL encoder has its braces as %7B and %7D, in either letter
    // case. With os set to linux, {{target}} and %7B%7Btarget%7D%7D both become linux.
    replace_all(result, "%7B%7B" + name_text + "%7D%7D", value);
    replace_all(result, "%7b%7b" + name_text + "%7d%7d", value);
  }
  return result;
}

pellora_common::Status require_secure_endpoint(std::string_view url) {
  if (!starts_with_ignoring_case(url, "https://")) {
    return pellora_common::Error{"The configured updater endpoint must use a secure protocol like `https`.", ""};
  }
  return pellora_common::Done{};
}

}  // namespace pellora_update
