/*
 * Turns the outcome of a server start into the event's JSON, with the error's message on failure
 * only.
 */
#include "app/sharing_status.hpp"

#include <boost/json/object.hpp>

namespace pellora_sync {

boost::json::value sharing_status_payload(const pellora_common::Status& started) {
  if (started) return boost::json::object{{"running", true}};
  return boost::json::object{{"running", false}, {"error", started.error().message}};
}

}  // namespace pellora_sync
