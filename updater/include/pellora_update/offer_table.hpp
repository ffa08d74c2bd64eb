#pragma once
// Offers handed to the page, by handle, until downloaded or dropped.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "pellora_update/updater.hpp"

namespace pellora_update {

class OfferTable {
 public:
  std::uint64_t add(UpdateOffer offer);
  // Removes the offer and hands it over (download-and-install consumes it).
  std::optional<UpdateOffer> take(std::uint64_t rid);
  // Drops the offer; false when there was none under `rid`.
  bool close(std::uint64_t rid);

 private:
  std::mutex mutex_;
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, UpdateOffer> offers_;
};

}  // namespace pellora_update
