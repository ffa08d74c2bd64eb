/*
 * Builds Boost.JSON values from download events and update offers. An absent optional becomes JSON
 * null, so its key is still present for the reader.
 */
#include <boost/json/object.hpp>

#include "pellora_update/updater.hpp"

namespace pellora_update {
namespace {

boost::json::value optional_text(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

}  // namespace

// Whatever is neither DownloadStarted nor DownloadProgress falls through to Finished, so a further
// alternative in DownloadEvent needs its own branch above the last return. An unknown length is
// sent as contentLength null.
boost::json::value download_event_json(const DownloadEvent& event) {
  if (const auto* started = std::get_if<DownloadStarted>(&event)) {
    boost::json::value length = started->content_length ? boost::json::value(*started->content_length) : nullptr;
    return {{"event", "Started"}, {"data", {{"contentLength", length}}}};
  }
  if (const auto* progress = std::get_if<DownloadProgress>(&event)) {
    return {{"event", "Progress"}, {"data", {{"chunkLength", progress->chunk_length}}}};
  }
  return {{"event", "Finished"}};
}

boost::json::value offer_json(const UpdateOffer& offer, std::uint64_t rid) {
  return {{"rid", rid},
          {"currentVersion", offer.current_version},
          {"version", offer.version},
          {"date", optional_text(offer.date)},
          {"body", optional_text(offer.body)},
          {"rawJson", offer.raw_json}};
}

}  // namespace pellora_update
