#pragma once
// How far a long `list_files` scan has come, for the page's placeholder while
// the library is being indexed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "app/event_poster.hpp"

namespace pellora_sync {

inline constexpr std::string_view kListingProgressEvent = "listing-progress";

struct ListingProgressTiming {
  std::chrono::milliseconds delay{500};     // a scan shorter than this sends nothing
  std::chrono::milliseconds interval{250};  // at most four a second
};

// A scan that adds 1 to `found` for every file it lists.
using CountingLister = std::function<pellora_common::Result<pellora_sync_server::LibraryListing>(
    const std::filesystem::path& shared_dir, bool allow_linked_folders, std::atomic<std::uint64_t>& found)>;

// `lister` that, while a scan runs longer than `timing.delay`, posts
// `listing-progress` {"found": N} every `timing.interval` when N grew. Nothing
// is posted once the scan has returned.
FileLister lister_with_progress(CountingLister lister, EventPoster post, ListingProgressTiming timing = {});

}  // namespace pellora_sync
