/*
 * Parses an update manifest from JSON and rejects the whole of it when a field it reads is
 * malformed. Only version is required, and it must be a semantic version; the other fields may be
 * absent. The complete parsed document is kept in raw, so members that are not read here remain
 * available to users of the offer.
 */
#include "pellora_update/manifest.hpp"

#include <boost/json/parse.hpp>

#include "pellora_update/rfc3339.hpp"

namespace pellora_update {

using pellora_common::Error;
using pellora_common::Result;

namespace {

// A member that must be a string when present.
Result<std::optional<std::string>> optional_string(const boost::json::object& object, std::string_view key) {
  const boost::json::value* member = object.if_contains(key);
  // Absent and null mean the same here, but an empty string counts as present.
  if (member == nullptr || member->is_null()) return std::optional<std::string>{};
  if (!member->is_string()) return Error{"`" + std::string(key) + "` is not a string", ""};
  return std::optional<std::string>(std::string(member->get_string()));
}

Result<std::map<std::string, ReleaseAsset>> parse_platforms(const boost::json::value& value) {
  if (!value.is_object()) return Error{"`platforms` is not an object", ""};
  std::map<std::string, ReleaseAsset> platforms;
  for (const auto& [key, entry] : value.get_object()) {
    // if_object gives null for an entry of another type, and url and signature then become null
    // too, so the single test below covers each case. One bad entry fails the whole manifest, even
    // if it belongs to a platform other than the running one.
    const boost::json::object* asset = entry.if_object();
    const boost::json::value* url = asset ? asset->if_contains("url") : nullptr;
    const boost::json::value* signature = asset ? asset->if_contains("signature") : nullptr;
    if (!url || !url->is_string() || !signature || !signature->is_string()) {
      return Error{"platform `" + std::string(key) + "` needs string `url` and `signature` fields", ""};
    }
    platforms[std::string(key)] = {std::string(url->get_string()), std::string(signature->get_string())};
  }
  return platforms;
}

}  // namespace

Result<UpdateManifest> parse_manifest(std::string_view body) {
  // With an error code passed in, malformed JSON is reported through ec instead of an exception.
  boost::system::error_code ec;
  boost::json::value raw = boost::json::parse(body, ec);
  if (ec) return Error{"invalid JSON", ec.message()};
  const boost::json::object* object = raw.if_object();
  if (object == nullptr) return Error{"the response is not a JSON object", ""};

  UpdateManifest manifest;
  const boost::json::value* version = object->if_contains("version");
  if (version == nullptr) return Error{"missing field `version`", ""};
  if (!version->is_string()) return Error{"`version` is not a string", ""};
  manifest.version_text = std::string(version->get_string());
  auto parsed = parse_semver(manifest.version_text);
  if (!parsed) return Error{"`version` is not a semantic version: " + manifest.version_text, ""};
  manifest.version = *parsed;

  auto notes = optional_string(*object, "notes");
  auto pub_date = optional_string(*object, "pub_date");
  auto url = optional_string(*object, "url");
  auto signature = optional_string(*object, "signature");
  // The four results are checked before their values are used. The order of this list decides
  // which error is seen: if notes and url are both malformed, the one for notes is returned.
  for (const auto* field : {&notes, &pub_date, &url, &signature}) {
    if (!field->ok()) return field->error();
  }
  if (pub_date.value() && !is_rfc3339(*pub_date.value())) {
    return Error{"`pub_date` is not a valid RFC 3339 date-time: " + *pub_date.value(), ""};
  }
  manifest.notes = notes.value();
  manifest.pub_date = pub_date.value();
  manifest.url = url.value();
  manifest.signature = signature.value();

  // Without this member the map stays empty. Unlike the optional strings, a null is refused,
  // because parse_platforms accepts only an object.
  if (const boost::json::value* platforms = object->if_contains("platforms")) {
    auto parsed_platforms = parse_platforms(*platforms);
    if (!parsed_platforms) return parsed_platforms.error();
    manifest.platforms = std::move(parsed_platforms).value();
  }
  // Moved last, because object and the member pointers taken from it point into raw.
  manifest.raw = std::move(raw);
  return manifest;
}

}  // namespace pellora_update
