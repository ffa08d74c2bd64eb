/*
 * Stores update offers under increasing ids, with one mutex around each operation; taking an offer
 * removes it, so a second take finds nothing.
 */
#include "pellora_update/offer_table.hpp"

namespace pellora_update {

std::uint64_t OfferTable::add(UpdateOffer offer) {
  std::lock_guard lock(mutex_);
  std::uint64_t rid = next_rid_++;
  offers_.emplace(rid, std::move(offer));
  return rid;
}

std::optional<UpdateOffer> OfferTable::take(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto found = offers_.find(rid);
  if (found == offers_.end()) return std::nullopt;
  // Moved out before the erase destroys the map's element.
  UpdateOffer offer = std::move(found->second);
  offers_.erase(found);
  return offer;
}

bool OfferTable::close(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  return offers_.erase(rid) > 0;
}

}  // namespace pellora_update
