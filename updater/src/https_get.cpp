/*
 * Runs one HTTPS GET with libcurl and streams the body to the caller's callbacks. Both write_body
 * and the code after the transfer go through start_once, so on_start runs at most once and before
 * the first chunk. When on_start refuses the body, the transfer is cut off but the status is still
 * returned as a success. Callers therefore have to judge the status themselves.
 */
#include "pellora_update/https_get.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "pellora_update/curl_network.hpp"

namespace pellora_update {

using pellora_common::Error;
using pellora_common::Result;

namespace {

// State of one https_get call, reached by write_body through curl's user pointer. The callbacks
// are held by reference, so it must not outlive that call.
struct Transfer {
  CURL* curl;
  const std::function<bool(const ResponseStart&)>& on_start;
  const std::function<void(std::string_view)>& on_chunk;
  bool started = false;
  bool stopped_by_caller = false;
};

ResponseStart response_start(CURL* curl) {
  ResponseStart start;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &start.status);
  // libcurl reports -1 for an unknown length, which leaves content_length empty. A length of 0 is
  // known and is kept.
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) start.content_length = static_cast<std::uint64_t>(length);
  return start;
}

// Runs the start callback once; false means the caller wants no body.
bool start_once(Transfer& transfer) {
  if (transfer.started) return !transfer.stopped_by_caller;
  transfer.started = true;
  transfer.stopped_by_caller = !transfer.on_start(response_start(transfer.curl));
  return !transfer.stopped_by_caller;
}

// curl goes on only if the full size * count is returned. The data is not null-terminated and is
// valid only during the call, so on_chunk must copy what it wants to keep.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (!start_once(transfer)) return 0;  // makes libcurl end the transfer
  transfer.on_chunk(std::string_view(data, size * count));
  return size * count;
}

// curl_global_init is not thread-safe in every libcurl build, so concurrent first requests wait
// here for a single initialisation.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string updater_user_agent() { return std::string("pellora-sync-updater/") + PELLORA_VERSION; }

Result<long> https_get(const HttpGetRequest& request, const std::function<bool(const ResponseStart&)>& on_start,
                       const std::function<void(std::string_view)>& on_chunk) {
  global_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Error{"could not create an HTTP client", ""};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  for (const std::string& header : request.headers) {
    curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
    if (appended == nullptr) return Error{"could not build the request headers", ""};
    // Appending to a non-empty list returns the same head. Without this release, reset would free
    // the very list it is about to keep.
    headers.release();
    headers.reset(appended);
  }
  Transfer transfer{curl.get(), on_start, on_chunk};
  char error_text[CURL_ERROR_SIZE] = {};
  std::string user_agent = updater_user_agent();

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Holds for each redirect too, so an https address that leads to http fails instead of
  // continuing unencrypted.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  apply_network_settings(c, request.url);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer (under 1 byte/s for a minute) fails instead of hanging.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Stops libcurl from using signals for its timeouts, which a program with several threads needs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(c);
  // Tested before code, because a refusal by the caller makes curl report a write error that is no
  // failure here.
  if (transfer.stopped_by_caller) return response_start(c).status;
  if (code != CURLE_OK) {
    // curl does not fill the buffer for every error, so the general text for the code is the
    // fallback.
    return Error{error_text[0] != '\0' ? error_text : curl_easy_strerror(code), curl_easy_strerror(code)};
  }
  start_once(transfer);  // a response without a body never reached write_body
  return response_start(c).status;
}

}  // namespace pellora_update
