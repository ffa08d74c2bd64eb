/*
 * Sorts Windows error codes into the kinds a listing acts on, and words the log line for failures
 * of cloud providers. Both functions ask the same test for cloud codes, and no code named in the
 * switch passes that test, so a code that gets a log line is also classed as unreachable.
 */
#include "data/windows_failure_kind.hpp"

namespace pellora_sync_server {
namespace {

// The values of the Windows headers, written out so this compiles everywhere.
constexpr std::uint32_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kNotReady = 21,
                        kSharingViolation = 32, kLockViolation = 33, kInvalidName = 123, kBadPathname = 161,
                        kFilenameTooLong = 206, kDirectory = 267, kDeletePending = 303, kBadNetPath = 53,
                        kUnrecognizedVolume = 1005, kCantAccessFile = 1920, kCantResolveFilename = 1921,
                        kFileCorrupt = 1392, kCloudProviderNotRunning = 362;
// ERROR_CLOUD_FILE_SYNC_ROOT_METADATA_CORRUPT (358) to ERROR_CLOUD_FILE_PROPERTY_CORRUPT
// (397), with the provider that is not running (362), and the later request timeout
// (426) and dehydration refusal (434).
constexpr std::uint32_t kFirstCloudFileError = 358, kLastCloudFileError = 397, kCloudRequestTimeout = 426,
                        kCloudDehydrationDisallowed = 434;

// Both ends of the range count: 358 and 397 are cloud errors, 398 is not; 426 and 434 are matched
// singly.
bool is_cloud_file_error(std::uint32_t code) {
  return (code >= kFirstCloudFileError && code <= kLastCloudFileError) || code == kCloudRequestTimeout ||
         code == kCloudDehydrationDisallowed;
}

}  // namespace

FailureKind windows_failure_kind(std::uint32_t code) {
  switch (code) {
    case kFileNotFound:
    case kPathNotFound:
    case kDirectory:
    case kDeletePending:
    case kBadNetPath:
    case kCantResolveFilename:
      return FailureKind::gone;
    case kAccessDenied:
    case kSharingViolation:
    case kLockViolation:
      return FailureKind::denied;
    case kNotReady:
    case kInvalidName:
    case kBadPathname:
    case kFilenameTooLong:
    case kUnrecognizedVolume:
    case kCantAccessFile:
    case kFileCorrupt:
      return FailureKind::unreachable;
    default:
      // Code 362 is not in the switch, falls in the cloud range and becomes unreachable; code 8
      // passes neither test and is a fault, which fails the listing.
      return is_cloud_file_error(code) ? FailureKind::unreachable : FailureKind::fault;
  }
}

std::optional<std::string> cloud_refusal_line(std::uint32_t code, std::string_view quoted_path) {
  // An ordinary denial such as 5 gets no line here, so the result also tells whether a cloud
  // provider was involved.
  if (!is_cloud_file_error(code)) return std::nullopt;
  const std::string_view what =
      code == kCloudProviderNotRunning ? "its cloud provider is not running" : "its cloud provider refused access";
  return "cannot read " + std::string(quoted_path) + ": " + std::string(what);
}

}  // namespace pellora_sync_server
