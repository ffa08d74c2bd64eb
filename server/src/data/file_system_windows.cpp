#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <string_view>

#include "data/file_system.hpp"
#include "data/windows_entry_type.hpp"
#include "data/windows_error.hpp"
#include "data/windows_file_information.hpp"
#include "pellora_common/utf8.hpp"

namespace pellora_sync_server {
namespace {

// Names the folder listing gives but no query by name reaches: characters
// Windows forbids (a Linux name under Wine, an SMB share from another system),
// or an entry a file system driver refuses to open.
bool is_unreachable_name(DWORD code) {
  return code == ERROR_INVALID_NAME || code == ERROR_BAD_PATHNAME || code == ERROR_CANT_ACCESS_FILE;
}

QueryError last_query_error(std::string message) {
  DWORD code = ::GetLastError();
  return {Error{std::move(message), windows_error_text(code)},
          is_unreachable_name(code) ? FailureKind::unreachable : failure_kind(windows_error(code))};
}

// Opens the path itself, or with `follow` the target of its links and junctions.
HANDLE open_for_query(const std::filesystem::path& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// A name Windows stores as UTF-16 but that is no Unicode text: no path made
// from its UTF-8 form would name the file again.
bool has_unpaired_surrogate(std::wstring_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] >= 0xD800 && name[i] <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      ++i;
    } else if (name[i] >= 0xD800 && name[i] <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string windows_error_text(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string_view message(reinterpret_cast<const char16_t*>(text), length);
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' ')) {
    message.remove_suffix(1);
  }
  std::string result = message.empty() ? "system error " + std::to_string(code) : pellora_common::utf8_from_utf16(message);
  ::LocalFree(text);
  return result;
}

std::optional<std::filesystem::path> final_path_of(HANDLE handle, DWORD& failure, DWORD volume) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | volume);
  if (length >= name.size()) {
    name.resize(length + 1);  // room for the terminating NUL, which some systems leave out of the count
    length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                         FILE_NAME_NORMALIZED | volume);
  }
  if (length == 0 || length >= name.size()) {
    failure = ::GetLastError();
    return std::nullopt;
  }
  return std::filesystem::path(name.substr(0, length));
}

std::filesystem::path with_long_names(const std::filesystem::path& path) {
  DWORD length = ::GetLongPathNameW(path.c_str(), nullptr, 0);
  if (length == 0) return path;
  std::wstring name(length, L'\0');
  length = ::GetLongPathNameW(path.c_str(), name.data(), static_cast<DWORD>(name.size()));
  if (length == 0 || length >= name.size()) return path;
  name.resize(length);
  return std::filesystem::path(name);
}

Query<FileMetadata> query_metadata(const std::filesystem::path& path) {
  HANDLE handle = open_for_query(path, true);
  if (handle == INVALID_HANDLE_VALUE) return last_query_error("failed to read metadata of " + path_text(path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    QueryError failed = last_query_error("failed to read metadata of " + path_text(path));
    ::CloseHandle(handle);
    return failed;
  }
  ::CloseHandle(handle);
  return metadata_of(info);
}

Query<std::vector<FolderEntry>> read_folder(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return last_query_error("failed to read folder " + path_text(folder));
  std::vector<FolderEntry> entries;
  do {
    std::wstring_view name(data.cFileName);
    if (name == L"." || name == L".." || has_unpaired_surrogate(name)) continue;
    // The tag is given for reparse points only.
    DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0 : 0;
    entries.push_back({pellora_common::utf8_from_utf16(
                           std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size())),
                       classify_windows_entry(data.dwFileAttributes, tag)});
  } while (::FindNextFileW(find, &data));
  DWORD ended = ::GetLastError();
  ::FindClose(find);
  if (ended != ERROR_NO_MORE_FILES) {
    ::SetLastError(ended);
    return last_query_error("failed to read folder " + path_text(folder));
  }
  return entries;
}

// Windows queries every entry by its path: the open folder only carries it.
OpenFolder::~OpenFolder() = default;

Query<OpenFolder> open_folder_to_walk(const std::filesystem::path& folder) { return OpenFolder(folder, -1); }

Query<OpenFolder> open_subfolder(const OpenFolder& parent, const std::string& name, bool follow_link) {
  std::filesystem::path folder = parent.path() / path_from_text(name);
  if (!follow_link && is_link(folder)) {
    std::error_code error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return QueryError{Error{"failed to read folder " + path_text(folder), error.message()}, failure_kind(error)};
  }
  return OpenFolder(std::move(folder), -1);
}

Query<FileMetadata> query_metadata(const OpenFolder& folder) { return query_metadata(folder.path()); }

Query<FileMetadata> query_metadata_at(const OpenFolder& folder, const std::string& name) {
  return query_metadata(folder.path() / path_from_text(name));
}

bool is_link_at(const OpenFolder& folder, const std::string& name) {
  return is_link(folder.path() / path_from_text(name));
}

Query<std::vector<FolderEntry>> read_folder(OpenFolder& folder) { return read_folder(folder.path()); }

bool is_link(const std::filesystem::path& path) {
  // Symbolic links and junctions are the name-surrogate kind of reparse point.
  HANDLE handle = open_for_query(path, false);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO info{};
  BOOL ok = ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info);
  ::CloseHandle(handle);
  return ok && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(info.ReparseTag);
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  HANDLE handle = open_for_query(path, true);
  if (handle == INVALID_HANDLE_VALUE) return Error{windows_error_text(::GetLastError()), {}};
  DWORD failure = 0;
  std::optional<std::filesystem::path> canonical = final_path_of(handle, failure);
  ::CloseHandle(handle);
  if (!canonical) return Error{windows_error_text(failure), {}};
  return std::move(*canonical);
}

}  // namespace pellora_sync_server
#endif
