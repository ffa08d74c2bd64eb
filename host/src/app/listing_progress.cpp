#include "app/listing_progress.hpp"

#include <utility>

#include <boost/json/object.hpp>

#include "app/periodic_task.hpp"

namespace pellora_sync {

FileLister lister_with_progress(CountingLister lister, EventPoster post, ListingProgressTiming timing) {
  return [lister = std::move(lister), post = std::move(post), timing](const std::filesystem::path& shared_dir,
                                                                      bool allow_linked_folders) {
    std::atomic<std::uint64_t> found{0};
    std::uint64_t posted = 0;  // only touched by the ticks, one at a time
    PeriodicTask progress(timing.delay, timing.interval, [&] {
      const std::uint64_t now = found.load(std::memory_order_relaxed);
      if (now == posted) return;
      posted = now;
      post(kListingProgressEvent, boost::json::object{{"found", now}});
    });
    // `progress` stops as this returns, before the answer goes out.
    return lister(shared_dir, allow_linked_folders, found);
  };
}

}  // namespace pellora_sync
