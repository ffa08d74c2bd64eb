#pragma once
// The two shapes `list_files` answers in. Records, one object per file, for any
// caller; columns for the page, which parses a 100,000-file library several times
// faster when folders are named once and each field is one array (see BRIDGE.md).
// Only the columns carry the count of online-only files: the records stay the
// plain array every caller knows.

#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "pellora_common/result.hpp"
#include "pellora_sync_server/listing.hpp"

namespace pellora_sync {

enum class ListingShape { records, columns };

// The shape a call asks for: records without a "shape" argument.
pellora_common::Result<ListingShape> listing_shape_arg(const boost::json::object& args);

boost::json::value listing_answer(const pellora_sync_server::LibraryListing& listing, ListingShape shape);

}  // namespace pellora_sync
