#pragma once
// Tells the activity board about listings answered and file bodies about to be
// sent; the sessions report how far each body gets.

#include <memory>

#include "pellora_sync_server/sharing_activity.hpp"
#include "http/http_message.hpp"

namespace pellora_sync_server {

Handler with_sharing_activity(std::shared_ptr<SharingActivityBoard> board, Handler inner);

}  // namespace pellora_sync_server
