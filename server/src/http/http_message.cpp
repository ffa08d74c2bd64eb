#include "http/http_message.hpp"

namespace pellora_sync_server {

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string_view target_path(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::uint64_t body_length(const Response& response) {
  if (std::optional<std::string_view> text = body_text(response)) return text->size();
  return std::get<FileBody>(response.body).length;
}

std::optional<std::string_view> body_text(const Response& response) {
  if (const auto* text = std::get_if<std::string>(&response.body)) return *text;
  if (const auto* shared = std::get_if<SharedText>(&response.body)) return std::string_view(**shared);
  return std::nullopt;
}

bool status_has_no_content(unsigned status) { return status < 200 || status == 204 || status == 304; }

Response empty_response(unsigned status) { return Response{status, {}, std::string()}; }

}  // namespace pellora_sync_server
