/*
 * Checks verify_minisign against signatures made with generated keys, in both the prehashed and
 * the legacy form. The fixture makes one key pair in a temporary folder and some data to sign; the
 * tests then sign, alter one thing and compare the message of the refusal. Keys and signatures
 * travel as Base64 of a whole minisign file, so the helpers decode that outer layer, change one
 * line or the bytes inside it, and encode it again.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "pellora_update/minisign.hpp"
#include "test_support.hpp"

namespace pellora_update {
namespace {

using testing::base64;
using testing::unbase64;

// Replaces line `index` of a Base64-encoded minisign file with `edit(line)`.
std::string edit_line(const std::string& file_base64, std::size_t index,
                      const std::function<std::string(std::string)>& edit) {
  // Lines count from 0: in a signature file 0 is the untrusted comment, 1 the signature, 2 the
  // trusted comment and 3 the signature over that comment. Each line gets its newline back, so the
  // last one ends in a newline even if it had none. An index past the end changes nothing.
  std::istringstream in(unbase64(file_base64));
  std::string line, out;
  for (std::size_t i = 0; std::getline(in, line); ++i) out += (i == index ? edit(line) : line) + "\n";
  return base64(out);
}

// Decodes a Base64 key or signature line, lets `edit` change its bytes, encodes it again.
std::function<std::string(std::string)> edit_bytes(std::function<void(std::string&)> edit) {
  // `edit` is captured by copy because the returned function is called after this parameter is
  // gone.
  return [edit](std::string line) {
    std::string bytes = unbase64(line);
    edit(bytes);
    return base64(bytes);
  };
}

class Minisign : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Making the key needs the folder, so `dir` has to stay declared above: members are initialised
  // in the order of their declaration.
  testing::MinisignKey release = testing::make_minisign_key(dir.path(), "release");
  std::string data = std::string("\x7f" "ELF new build ") + std::string(5000, 'x');
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheRealTool) {
  for (bool legacy : {false, true}) {
    std::string signature = testing::minisign_signature(release, data, dir.path(), legacy);
    // The decoded text starts with the "untrusted comment" line, which shows that the signature is
    // the Base64 of the file as a whole and not of its signature line alone.
    EXPECT_EQ(unbase64(signature).substr(0, 3), "unt");
    auto verified = verify_minisign(data, signature, release.public_key_base64());
    EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error().message;
  }
}

TEST_F(Minisign, RefusesChangedDataOrTrustedComment) {
  for (bool legacy : {false, true}) {
    std::string signature = testing::minisign_signature(release, data, dir.path(), legacy);
    std::string changed = data;
    // One byte changes and the length stays the same, so nothing but the cryptographic check can
    // notice it.
    changed.back() = 'y';
    auto refused = verify_minisign(changed, signature, release.public_key_base64());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The signature verification failed");

    // The data and its own signature still match here. The refusal has to come from the second
    // signature in the file, which also covers the trusted comment.
    std::string forged_comment = edit_line(signature, 2, [](std::string) { return "trusted comment: release 9.9.9"; });
    refused = verify_minisign(data, forged_comment, release.public_key_base64());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The signature verification failed");
  }
}

TEST_F(Minisign, RefusesASignatureFromAnotherKey) {
  testing::MinisignKey other = testing::make_minisign_key(dir.path(), "other");
  // Minisign keys and signatures carry a key ID, so a foreign key is reported as such instead of
  // as a failed verification.
  auto refused = verify_minisign(data, testing::minisign_signature(other, data, dir.path()), release.public_key_base64());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The signature was created with a different key than the one provided");
}

TEST_F(Minisign, ReportsMalformedInput) {
  std::string signature = testing::minisign_signature(release, data, dir.path());
  std::string key = release.public_key_base64();
  struct Case {
    std::string name, signature, key, message;
  };
  // An entry breaks one thing and leaves the other input intact, so the message can be put down to
  // it. Cutting the signature line to 40 characters leaves valid Base64, as 40 is a multiple of 4,
  // but just 30 bytes, too few for a signature. The algorithm edits swap the two leading bytes and
  // keep the length, so they get past the length check and reach the check of the algorithm.
  const Case cases[] = {
      {"key line of a signature file", signature, base64("untrusted comment: x\nRWQ=\n"),
       "Invalid encoding in minisign data"},
      {"text that is no minisign file", base64("hello"), key, "Invalid encoding in minisign data"},
      {"signature line cut short", edit_line(signature, 1, [](std::string line) { return line.substr(0, 40); }), key,
       "Invalid encoding in minisign data"},
      {"trusted comment missing its prefix", edit_line(signature, 2, [](std::string) { return "comment: x"; }), key,
       "Invalid encoding in minisign data"},
      {"unknown signature algorithm",
       edit_line(signature, 1, edit_bytes([](std::string& bytes) { bytes.replace(0, 2, "Xx"); })), key,
       "This signature algorithm is not supported by this implementation"},
      {"key of another algorithm", signature,
       edit_line(key, 1, edit_bytes([](std::string& bytes) { bytes.replace(0, 2, "ED"); })),
       "Unexpected signature algorithm"},
  };
  for (const Case& c : cases) {
    auto refused = verify_minisign(data, c.signature, c.key);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
  }
}

TEST_F(Minisign, SignatureThatIsNotBase64CannotBeDecoded) {
  // Here the outer Base64 layer itself is broken, which has a message of its own, unlike a file
  // that decodes but is malformed inside.
  auto refused = verify_minisign(data, "not base64 at all!", release.public_key_base64());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("The signature ")) << refused.error().message;
  EXPECT_NE(refused.error().message.find("could not be decoded"), std::string::npos) << refused.error().message;
}

}  // namespace
}  // namespace pellora_update
