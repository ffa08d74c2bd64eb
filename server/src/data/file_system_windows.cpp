/*
 * Answers the walk's file system queries through Win32, closing the handles it opens before it
 * returns. open_folder takes a folder's identity, link state and time correction from one handle
 * and stores them with the path in a FolderDescriptor; later queries build full paths from that
 * descriptor, and read_folder applies its correction to the entries. Listed entries carry metadata
 * where the enumeration can be relied on, which spares a query for each. Win32 keeps one error
 * code per thread, so it has to be fetched before a cleanup call such as CloseHandle. The counter
 * of opens is the only state shared between calls.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <string_view>

#include "data/file_system.hpp"
#include "data/windows_entry_type.hpp"
#include "data/windows_error.hpp"
#include "data/windows_failure_kind.hpp"
#include "data/windows_file_times.hpp"
#include "data/windows_file_information.hpp"
#include "pellora_common/utf8.hpp"
#include "pellora_sync_server/logging.hpp"

namespace pellora_sync_server {
namespace {

// Counts attempts, so an open that fails is included.
std::atomic<std::uint64_t> opens{0};

// Must run before any other system call can replace the thread's error code. The code is read
// first because fetching its text calls the system again; it then gives both the text and the
// kind.
QueryError last_query_error(std::string message) {
  DWORD code = ::GetLastError();
  return {Error{std::move(message), windows_error_text(code)}, windows_failure_kind(code)};
}

// Opens the path itself, or with `follow` the target of its links and junctions.
HANDLE open_for_query(const std::filesystem::path& path, bool follow) {
  opens.fetch_add(1, std::memory_order_relaxed);
  // Without backup semantics CreateFileW refuses to open folders.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // An access of 0 asks for attributes only, so the open works without the right to read the data
  // and while another program holds the file exclusively.
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// A name the folder listing gives (a Linux name under Wine, an SMB share from
// another system) but no query by it reaches: the entry is queried, so that it
// is left out with its line rather than listed and never downloadable.
bool holds_a_character_windows_forbids(std::wstring_view name) {
  // For example, `what?.mp3` matches because of the question mark, and a name with a tab matches
  // as a control character.
  return std::any_of(name.begin(), name.end(),
                     [](wchar_t c) { return c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos; });
}

// What the folder listing tells of an entry that is no reparse point: what a
// query of the entry would answer, but the file index (no folder's identity is
// taken from here).
FolderEntry entry_from(const WIN32_FIND_DATAW& data, std::string name, EntryType type, TimeCorrection time) {
  FolderEntry entry{std::move(name), type, std::nullopt};
  // Set before the early return, so an entry that is a reparse point carries it too.
  entry.online_only = is_online_only(data.dwFileAttributes);
  // The size and times listed for a link are those of the link, not of its target. Leaving the
  // metadata empty makes the caller query the entry.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      holds_a_character_windows_forbids(data.cFileName)) {
    return entry;
  }
  FileMetadata metadata;
  metadata.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  metadata.is_regular = !metadata.is_folder;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4,294,967,301. The high half is
  // widened first, since shifting a 32-bit value by 32 is undefined.
  metadata.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  metadata.modified_seconds = unix_time(corrected(data.ftLastWriteTime, time)).seconds;
  entry.metadata = metadata;
  entry.hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  return entry;
}

// A name Windows stores as UTF-16 but that is no Unicode text: no path made
// from its UTF-8 form would name the file again.
bool has_unpaired_surrogate(std::wstring_view name) {
  // A high half (D800 to DBFF) directly followed by a low half (DC00 to DFFF) is a valid pair; any
  // other surrogate is unpaired. D83C DFB5 passes, while DFB5 alone, or D83C at the end of the
  // name, returns true.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] >= 0xD800 && name[i] <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      // Skips the low half, which would otherwise be taken for an unpaired one in the next round.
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
  // The system allocates the text, which is why it is released with LocalFree below. Inserts are
  // ignored because a message with placeholders would otherwise look for arguments that are not
  // passed.
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string_view message(reinterpret_cast<const char16_t*>(text), length);
  // System messages end in a line break: "Access is denied." followed by CR and LF is cut back to
  // its full stop.
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' ')) {
    message.remove_suffix(1);
  }
  // Copied out before the buffer is freed, as `message` only points into it. If the system has no
  // text, length is 0 and code 5 would read "system error 5".
  std::string result = message.empty() ? "system error " + std::to_string(code) : pellora_common::utf8_from_utf16(message);
  ::LocalFree(text);
  return result;
}

// The handle stays the caller's to close. `failure` is written only when no path is returned.
std::optional<std::filesystem::path> final_path_of(HANDLE handle, DWORD& failure, DWORD volume) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | volume);
  // When the buffer is too small the call returns the size it needs, otherwise the length without
  // the NUL. With 260 characters of room and 300 needed, the buffer becomes 301 and the second
  // call returns 299.
  if (length >= name.size()) {
    name.resize(length + 1);  // room for the terminating NUL, which some systems leave out of the count
    length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                         FILE_NAME_NORMALIZED | volume);
  }
  // A file renamed to a longer path between the two calls can outgrow the second buffer too; that
  // fails rather than giving a path from an incomplete buffer.
  if (length == 0 || length >= name.size()) {
    failure = ::GetLastError();
    return std::nullopt;
  }
  return std::filesystem::path(name.substr(0, length));
}

std::filesystem::path with_long_names(const std::filesystem::path& path) {
  // Without a buffer the call returns the size including the NUL, with one the length excluding
  // it: a long form of 9 characters gives 10 here and 9 below, and the resize drops the spare NUL.
  DWORD length = ::GetLongPathNameW(path.c_str(), nullptr, 0);
  if (length == 0) return path;
  std::wstring name(length, L'\0');
  length = ::GetLongPathNameW(path.c_str(), name.data(), static_cast<DWORD>(name.size()));
  // The path changed between the calls and no longer fits, or is gone: the caller's own form is
  // returned.
  if (length == 0 || length >= name.size()) return path;
  name.resize(length);
  return std::filesystem::path(name);
}

Query<FileMetadata> query_metadata(const std::filesystem::path& path) {
  HANDLE handle = open_for_query(path, true);
  const std::string message = "failed to read metadata of " + quoted_form(path_text(path));
  if (handle == INVALID_HANDLE_VALUE) return last_query_error(message);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    // The error is taken before CloseHandle, which may replace the code.
    QueryError failed = last_query_error(message);
    ::CloseHandle(handle);
    return failed;
  }
  // Needs the handle, so it comes before the close.
  const TimeCorrection time = time_correction_of(handle);
  ::CloseHandle(handle);
  FileMetadata metadata = metadata_of(info);
  // Replaces the time from metadata_of with the corrected one, so that it agrees with what
  // entry_from gives for the same file in a listing.
  metadata.modified_seconds = unix_time(corrected(info.ftLastWriteTime, time)).seconds;
  return metadata;
}

std::uint64_t metadata_opens() { return opens.load(std::memory_order_relaxed); }

namespace {

// `time` is the folder's correction, applied to each entry so that none has to be opened for it.
Query<std::vector<FolderEntry>> read_folder_at(const std::filesystem::path& folder, TimeCorrection time) {
  WIN32_FIND_DATAW data{};
  // The basic level leaves out the short 8.3 names, and the large fetch asks for a bigger buffer
  // per call.
  HANDLE find = ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return last_query_error("failed to read folder " + quoted_form(path_text(folder)));
  std::vector<FolderEntry> entries;
  do {
    std::wstring_view name(data.cFileName);
    // `continue` in a do-while goes to the condition, so the search still moves on to the next
    // entry.
    if (name == L"." || name == L".." || has_unpaired_surrogate(name)) continue;
    // The tag is given for reparse points only.
    DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0 : 0;
    entries.push_back(entry_from(data,
                                 pellora_common::utf8_from_utf16(std::u16string_view(
                                     reinterpret_cast<const char16_t*>(name.data()), name.size())),
                                 classify_windows_entry(data.dwFileAttributes, tag), time));
  } while (::FindNextFileW(find, &data));
  // Saved at once, because FindClose may replace it.
  DWORD ended = ::GetLastError();
  ::FindClose(find);
  // Any other ending means the enumeration broke off, so the partial list is dropped. The saved
  // code is put back because last_query_error reads it from the thread.
  if (ended != ERROR_NO_MORE_FILES) {
    ::SetLastError(ended);
    return last_query_error("failed to read folder " + quoted_form(path_text(folder)));
  }
  return entries;
}

// A folder opened once: what it is, whether it is a link, and its identity
// come from that one handle; it is not kept open (an open folder keeps its
// drive from being ejected). Without `follow_link` a link fails the open.
Query<OpenFolder> open_folder(std::filesystem::path folder, bool follow_link, std::string message) {
  HANDLE handle = open_for_query(folder, follow_link);
  if (handle == INVALID_HANDLE_VALUE) return last_query_error(std::move(message));
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // The tag is asked for only where there is a reparse point; otherwise it stays zero.
  const bool read = ::GetFileInformationByHandle(handle, &info) &&
                    ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
                     ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag));
  if (!read) {
    QueryError failed = last_query_error(std::move(message));
    ::CloseHandle(handle);
    return failed;
  }
  const TimeCorrection time = time_correction_of(handle);
  ::CloseHandle(handle);
  // Moves the message out, so it may run only once, as part of a return.
  auto refused = [&](std::errc number) {
    std::error_code error = std::make_error_code(number);
    return QueryError{Error{std::move(message), error.message()}, failure_kind(error)};
  };
  // Only name surrogates, which are symbolic links and junctions, are refused; a folder with
  // another kind of reparse tag opens normally. With `follow_link` the handle already stands on
  // the target.
  if (!follow_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      IsReparseTagNameSurrogate(tag.ReparseTag)) {
    return refused(std::errc::too_many_symbolic_link_levels);
  }
  // Backup semantics open files as well, so a path that is no folder is caught here.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return refused(std::errc::not_a_directory);
  FileMetadata metadata = metadata_of(info);
  metadata.modified_seconds = unix_time(corrected(info.ftLastWriteTime, time)).seconds;
  return OpenFolder(FolderDescriptor{std::move(folder), metadata, time});
}

}  // namespace

OpenFolder::~OpenFolder() = default;

Query<OpenFolder> open_folder_to_walk(const std::filesystem::path& folder) {
  return open_folder(folder, true, "failed to read folder " + quoted_form(path_text(folder)));
}

Query<OpenFolder> open_subfolder(const OpenFolder& parent, const std::string& name, bool follow_link) {
  return open_folder(parent.descriptor().path / path_from_text(name), follow_link, {});
}

// A snapshot from when the folder was opened: later changes to it don't show.
Query<FileMetadata> query_metadata(const OpenFolder& folder) { return folder.descriptor().metadata; }

Query<FileMetadata> query_metadata_at(const OpenFolder& folder, const std::string& name) {
  auto metadata = query_metadata(folder.descriptor().path / path_from_text(name));
  if (QueryError* failed = std::get_if<QueryError>(&metadata)) failed->error.message.clear();
  return metadata;
}

bool is_link_at(const OpenFolder& folder, const std::string& name) {
  return is_link(folder.descriptor().path / path_from_text(name));
}

// Each call starts a new enumeration by path, so an OpenFolder can be read more than once.
Query<std::vector<FolderEntry>> read_folder(const OpenFolder& folder) {
  auto entries = read_folder_at(folder.descriptor().path, folder.descriptor().time);
  if (QueryError* failed = std::get_if<QueryError>(&entries)) failed->error.message.clear();
  return entries;
}

Query<std::vector<FolderEntry>> read_folder(const std::filesystem::path& folder) {
  // Opened first because the enumeration needs the folder's time correction.
  auto opened = open_folder_to_walk(folder);
  if (QueryError* failed = std::get_if<QueryError>(&opened)) return std::move(*failed);
  auto entries = read_folder(std::get<OpenFolder>(opened));
  if (QueryError* failed = std::get_if<QueryError>(&entries)) {
    failed->error.message = "failed to read folder " + quoted_form(path_text(folder));
  }
  return entries;
}

bool is_link(const std::filesystem::path& path) {
  // Symbolic links and junctions are the name-surrogate kind of reparse point.
  HANDLE handle = open_for_query(path, false);
  // A path that can't be opened counts as no link.
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO info{};
  BOOL ok = ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info);
  ::CloseHandle(handle);
  return ok && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(info.ReparseTag);
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // Follows links, so the path asked for is that of the target.
  HANDLE handle = open_for_query(path, true);
  if (handle == INVALID_HANDLE_VALUE) return Error{windows_error_text(::GetLastError()), {}};
  DWORD failure = 0;
  // final_path_of puts the error code in `failure`, where the close below can't overwrite it.
  std::optional<std::filesystem::path> canonical = final_path_of(handle, failure);
  ::CloseHandle(handle);
  if (!canonical) return Error{windows_error_text(failure), {}};
  return std::move(*canonical);
}

}  // namespace pellora_sync_server
