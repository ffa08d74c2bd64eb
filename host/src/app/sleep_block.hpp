#pragma once
// Keeps the computer from going to sleep while it lives: a power request on
// Windows, logind's sleep inhibitor on Linux. Where the system offers neither,
// asking fails with a short message and nothing else happens.

#include <functional>
#include <memory>
#include <string_view>

#include "pellora_common/result.hpp"

namespace pellora_sync {

class SleepBlock {
 public:
  virtual ~SleepBlock() = default;  // lets the computer sleep again
};

// `why` is what the system shows to whoever asks why it stays awake.
pellora_common::Result<std::unique_ptr<SleepBlock>> block_sleep(std::string_view why);

using SleepBlocker = std::function<pellora_common::Result<std::unique_ptr<SleepBlock>>(std::string_view why)>;

}  // namespace pellora_sync
