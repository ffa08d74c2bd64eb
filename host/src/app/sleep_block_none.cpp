#include "app/sleep_block.hpp"

namespace pellora_sync {

// Built without GIO: there is no way to ask logind here.
pellora_common::Result<std::unique_ptr<SleepBlock>> block_sleep(std::string_view) {
  return pellora_common::Error{"no sleep inhibitor on this system", ""};
}

}  // namespace pellora_sync
