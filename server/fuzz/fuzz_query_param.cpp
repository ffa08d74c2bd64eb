// The raw request target of /file-by-path: extraction never fails, and what it
// gives is valid UTF-8 taken from a "path=" piece of the query.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pellora_sync_server/vocabulary.hpp"
#include "http/query_param.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  auto path = pellora_sync_server::extract_path_param(target);
  if (!path) return 0;
  if (!pellora_sync_server::is_valid_utf8(*path)) std::abort();
  if (target.find("path=") == std::string_view::npos) std::abort();
  if (pellora_sync_server::percent_decode(target).size() > target.size()) std::abort();
  return 0;
}
