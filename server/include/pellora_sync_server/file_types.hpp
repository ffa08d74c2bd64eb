#pragma once
// Which files the phone syncs (audio, cover images, lyrics), the content types
// the download routes send for these and for common other files, and which
// items count as hidden. Paths are split by Windows rules: "/" and "\" both
// separate.

#include <filesystem>
#include <optional>
#include <string_view>

namespace pellora_sync_server {

// The content type of the file's kind, or none when its extension has no kind.
std::optional<std::string_view> content_type_for(std::string_view path);

// The content type the download routes send for a file of this name, matched
// without regard to case; "application/octet-stream" for unknown extensions.
std::string_view content_type_sent_for(std::string_view file_name);

// Whether the final name passes the excluded-name rules (a leading ".",
// desktop.ini, the AlbumArt pictures) and is of a kind the phone syncs.
bool is_syncable_file(std::string_view path);

// Whether any name in the path begins with ".".
bool has_hidden_component(std::string_view path);

// Whether the file, after following links, carries the DOS hidden flag: on
// Linux where the file system keeps it (the "user.DOSATTRIB" attribute, FAT).
// Unreadable attributes count as not hidden.
bool has_hidden_attribute(const std::filesystem::path& path);

}  // namespace pellora_sync_server
