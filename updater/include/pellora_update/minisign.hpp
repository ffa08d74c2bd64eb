#pragma once
// Verification of minisign signatures (Ed25519 over the data, or over its
// BLAKE2b-512 hash for prehashed signatures) including the trusted comment.

#include <string_view>

#include "pellora_common/result.hpp"

namespace pellora_update {

// `signature_base64`: Base64 of a whole minisign signature file.
// `public_key_base64`: Base64 of a whole minisign public-key file.
pellora_common::Status verify_minisign(std::string_view data, std::string_view signature_base64,
                                            std::string_view public_key_base64);

}  // namespace pellora_update
