#pragma once
// The key of the entity tags: a tag is a keyed hash of what it stands for (which
// file, its size and times), so a client learns nothing from it (no device or
// inode number) yet can resume with If-Range after a restart, which every
// change of the selection is: the key outlives the process, kept in the user's
// state folder, readable by its owner alone, and never written anywhere else.

#include <array>
#include <filesystem>
#include <optional>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

struct EntityTagKey {
  std::array<unsigned char, 16> bytes{};
};

// Where the key lives: Linux $XDG_STATE_HOME/pellora-sync (when absolute), else
// ~/.local/state/pellora-sync; Windows %LOCALAPPDATA%\PelloraSync; the file
// "entity-tag.key" there. None without a home or local application data folder.
std::optional<std::filesystem::path> entity_tag_key_file();

// The key in `file`; a new random one written there (owner-only) when there is
// none, or none of the right size. Several processes starting at once agree on
// the first one written.
Result<EntityTagKey> load_or_create_entity_tag_key(const std::filesystem::path& file);

// The process's key, read once from entity_tag_key_file(). When it can't be
// read or kept, a random key for this process alone, with one line on standard
// error that says why (tags then change at the next start). Blocks on first use.
const EntityTagKey& entity_tag_key();

}  // namespace pellora_sync_server
