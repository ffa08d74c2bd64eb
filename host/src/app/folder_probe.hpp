#pragma once
// Whether the source folder is there, asked the way the sharing service asks
// (its own metadata query), in the form that reaches long paths and share
// roots on Windows. May block for as long as an unreachable server takes to
// time out: callers run it on the blocking pool.

#include <string>
#include <string_view>

namespace pellora_sync {

struct SourceFolderReading {
  std::string path;    // as the page handed it over
  bool found = false;  // an existing folder
  // Why the query failed, when the folder may well be there (denied, a cloud
  // provider that refused, an I/O error); empty when it is simply not there.
  std::string problem;

  friend bool operator==(const SourceFolderReading&, const SourceFolderReading&) = default;
};

SourceFolderReading read_source_folder(std::string path);

// The extended-length form Windows reads without the 260-character limit:
// "C:\Music" → "\\?\C:\Music", "\\nas\music" → "\\?\UNC\nas\music", with "/"
// as "\" and "." and ".." taken out (that form takes every name literally).
// Already verbatim or device paths, and relative ones, stay as they are.
std::string extended_length_path(std::string_view path);

}  // namespace pellora_sync
