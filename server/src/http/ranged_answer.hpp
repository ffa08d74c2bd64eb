#pragma once
// Answers that carry a file, whole or one byte range of it, shared by both
// file routes (the download route and the static files) so a download can be
// resumed on either.

#include <string>

#include "data/file_handle.hpp"
#include "http/entity_tag_key.hpp"
#include "http/http_message.hpp"

namespace pellora_sync_server {

// The strong entity tag of this version of the file: a keyed hash of which file
// it is (device and inode), its size, and its modification and change times.
std::string entity_tag(const OpenedFile& file, const EntityTagKey& key);

// 200 with the whole file, 206 with the single range the `range` header asks
// for, or 416 when it asks for several or for none that the file has. An
// `if-range` that no longer matches the file (another entity tag or
// modification time) gives the whole file: a resume never joins two versions.
// Adds `accept-ranges` and `etag` to `headers`. A file body carries the file's
// size and the name `requested` gives it, for the layers that watch it.
Response ranged_file_answer(const OpenedFile& file, const Request& request, HeaderList headers,
                            std::string requested, const EntityTagKey& key);

}  // namespace pellora_sync_server
