#pragma once
// The shared vocabulary, spoken unqualified inside the sharing service.

#include "pellora_common/oneshot.hpp"
#include "pellora_common/path_text.hpp"
#include "pellora_common/result.hpp"
#include "pellora_common/utf8.hpp"

namespace pellora_sync_server {

using pellora_common::Done;
using pellora_common::Error;
using pellora_common::make_oneshot;
using pellora_common::OneshotReceiver;
using pellora_common::OneshotSender;
using pellora_common::path_from_text;
using pellora_common::path_text;
using pellora_common::Result;
using pellora_common::Status;
using pellora_common::is_valid_utf8;
using pellora_common::to_valid_utf8;

}  // namespace pellora_sync_server
