/*
 * Checks a minisign signature over a block of data with libsodium. Key and signature arrive as
 * Base64 text that wraps a whole minisign file, so decoding happens twice: once for the file, then
 * for the lines picked from it. Sizes, algorithm marks and key ids are compared before Ed25519
 * runs. Two signatures must then hold: one over the data or its hash, and one over the first
 * signature joined with the trusted comment.
 */
#include "pellora_update/minisign.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

namespace pellora_update {

using pellora_common::Done;
using pellora_common::Error;
using pellora_common::Result;
using pellora_common::Status;

namespace {

const Error kInvalidEncoding{"Invalid encoding in minisign data", ""};

constexpr std::size_t kKeyIdSize = 8;
// With libsodium's 32-byte keys and 64-byte signatures these sizes come to 42 and 74: a two-byte
// algorithm mark, the key id, then the raw key or signature.
constexpr std::size_t kPublicKeySize = 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureSize = 2 + kKeyIdSize + crypto_sign_BYTES;
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

std::optional<std::string> decode_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // Line ends inside the text are skipped. Without an end pointer, libsodium fails on leftover
  // characters instead of stopping in front of them.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The file's lines without their line ends; a final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the decoded file must outlive them. Blank lines keep their
  // place, which the fixed line indexes rely on.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Line `index` of a minisign file, Base64-decoded to exactly `size` bytes.
Result<std::string> decoded_line(const std::vector<std::string_view>& lines, std::size_t index, std::size_t size) {
  if (lines.size() <= index) return kInvalidEncoding;
  auto bytes = decode_base64(lines[index]);
  if (!bytes || bytes->size() != size) return kInvalidEncoding;
  return *bytes;
}

bool verify_ed25519(std::string_view signature, std::string_view message, std::string_view public_key) {
  // libsodium gets no length for the signature or the key and reads 64 and 32 bytes, so callers
  // must have checked both sizes, as decoded_line does.
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(public_key.data())) == 0;
}

std::string blake2b_512(std::string_view data) {
  std::string hash(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return hash;
}

}  // namespace

Status verify_minisign(std::string_view data, std::string_view signature_base64,
                       std::string_view public_key_base64) {
  // Repeated calls are fine: sodium_init returns 1 when the library is already set up, and a
  // negative value on failure.
  if (sodium_init() < 0) return Error{"The signature verification failed", "libsodium could not be initialised"};

  auto signature_file = decode_base64(signature_base64);
  if (!signature_file) return Error{"The signature could not be decoded: it is not valid Base64", ""};
  auto public_key_file = decode_base64(public_key_base64);
  if (!public_key_file) return kInvalidEncoding;

  auto key = decoded_line(lines_of(*public_key_file), 1, kPublicKeySize);
  if (!key) return key.error();
  std::vector<std::string_view> signature_lines = lines_of(*signature_file);
  auto signature = decoded_line(signature_lines, 1, kSignatureSize);
  if (!signature) return signature.error();
  auto global_signature = decoded_line(signature_lines, 3, crypto_sign_BYTES);
  if (!global_signature) return global_signature.error();
  std::string_view trusted_comment = signature_lines[2];
  if (!trusted_comment.starts_with(kTrustedCommentPrefix)) return kInvalidEncoding;
  trusted_comment.remove_prefix(kTrustedCommentPrefix.size());

  std::string_view key_bytes = key.value();
  std::string_view signature_bytes = signature.value();
  if (key_bytes.substr(0, 2) != "Ed") return Error{"Unexpected signature algorithm", ""};
  std::string_view algorithm = signature_bytes.substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return Error{"This signature algorithm is not supported by this implementation", ""};
  }
  // The id gives a clearer error for a mixed-up key; the proof itself is the Ed25519 check below.
  if (signature_bytes.substr(2, kKeyIdSize) != key_bytes.substr(2, kKeyIdSize)) {
    return Error{"The signature was created with a different key than the one provided", ""};
  }

  std::string_view public_key = key_bytes.substr(2 + kKeyIdSize);
  std::string_view raw_signature = signature_bytes.substr(2 + kKeyIdSize);
  // "ED" signs the BLAKE2b-512 hash of the data; the legacy "Ed" signs the data itself.
  std::string prehashed = algorithm == "ED" ? blake2b_512(data) : std::string();
  bool data_holds = verify_ed25519(raw_signature, algorithm == "ED" ? std::string_view(prehashed) : data, public_key);
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, so changing the comment alone also fails.
  std::string signed_comment = std::string(raw_signature) + std::string(trusted_comment);
  if (!data_holds || !verify_ed25519(global_signature.value(), signed_comment, public_key)) {
    return Error{"The signature verification failed", ""};
  }
  return Done{};
}

}  // namespace pellora_update
