/*
 * Creates and sets a power request that keeps the system on, and hands it to an object whose
 * destructor clears and closes it.
 */
#include <windows.h>

#include <string>

#include "app/sleep_block.hpp"
#include "pellora_common/path_text.hpp"

namespace pellora_sync {
namespace {

class PowerRequest : public SleepBlock {
 public:
  explicit PowerRequest(HANDLE request) : request_(request) {}
  ~PowerRequest() override {
    ::PowerClearRequest(request_, PowerRequestSystemRequired);
    ::CloseHandle(request_);
  }

 private:
  HANDLE request_;
};

pellora_common::Error last_error(const char* message) {
  return {message, "system error " + std::to_string(::GetLastError())};
}

}  // namespace

pellora_common::Result<std::unique_ptr<SleepBlock>> block_sleep(std::string_view why) {
  std::wstring reason = pellora_common::path_from_text(why).wstring();
  REASON_CONTEXT context{};
  context.Version = POWER_REQUEST_CONTEXT_VERSION;
  context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  // The field takes a non-const pointer, which is why `reason` is not const.
  context.Reason.SimpleReasonString = reason.data();
  HANDLE request = ::PowerCreateRequest(&context);
  // This call signals failure with INVALID_HANDLE_VALUE, not with null.
  if (request == INVALID_HANDLE_VALUE) return last_error("power request not created");
  // System required: the computer stays on; the display may still turn off.
  if (!::PowerSetRequest(request, PowerRequestSystemRequired)) {
    // The error is built before the handle is closed, since CloseHandle may overwrite the thread's
    // last error.
    auto failed = last_error("power request not set");
    ::CloseHandle(request);
    return failed;
  }
  return std::unique_ptr<SleepBlock>(std::make_unique<PowerRequest>(request));
}

}  // namespace pellora_sync
