/*
 * Covers the way from an installed copy to the download that suits it. The recorded install kind
 * becomes part of the target keys, find_release_asset tries those keys in order against the
 * manifest, and installer_fits_copy compares the offered installer with the copy. Unknown kinds
 * are allowed throughout: they shorten the key list to the plain key and rule out no installer.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "pellora_update/install_kind.hpp"
#include "pellora_update/target.hpp"
#include "test_support.hpp"

namespace pellora_update {
namespace {

using ::testing::ElementsAre;

// Throws when the body does not parse, so a slip in a test's JSON shows up as its parse error and
// not as a missing asset.
UpdateManifest manifest_of(const char* body) {
  auto parsed = parse_manifest(body);
  if (!parsed) throw std::runtime_error(parsed.error().message);
  return parsed.value();
}

TEST(TargetKeys, MostSpecificFirst) {
  EXPECT_THAT(target_keys({"windows", "x86_64", "nsis"}), ElementsAre("windows-x86_64-nsis", "windows-x86_64"));
  EXPECT_THAT(target_keys({"windows", "x86_64", "msi"}), ElementsAre("windows-x86_64-msi", "windows-x86_64"));
  EXPECT_THAT(target_keys({"windows", "x86_64", {}}), ElementsAre("windows-x86_64"));
  // The single key expected below means that running_target reports no install kind for the test
  // program.
  auto running = running_target();
  ASSERT_TRUE(running);
#ifdef _WIN32
  EXPECT_THAT(target_keys(running.value()), ElementsAre("windows-x86_64"));
#else
  EXPECT_THAT(target_keys(running.value()), ElementsAre("linux-x86_64"));
#endif
}

TEST(InstallKind, TheInstallersRecordLeadsTheTargetKeys) {
  testing::TempDir dir;
  const std::filesystem::path executable = dir / "Pellora Sync/pellora-sync.exe";
  // The place is worked out from the executable's path alone; neither the program nor its folder
  // exists yet.
  const std::filesystem::path file = installer_install_kind_file(executable);
  EXPECT_EQ(file, dir / "Pellora Sync/install-kind");
  EXPECT_EQ(read_install_kind(file), std::nullopt);  // nothing recorded
  // write_file does not create folders, so the parent must exist before the first record is
  // written.
  std::filesystem::create_directories(file.parent_path());
  // The loop variable is a std::string because the expected key is built with +, which cannot join
  // two character pointers.
  for (const std::string name : {"msi", "nsis"}) {
    SCOPED_TRACE(name);
    testing::write_file(file, name);
    EXPECT_THAT(target_keys({"windows", "x86_64", read_install_kind(file)}),
                ElementsAre("windows-x86_64-" + name, "windows-x86_64"));
  }
}

TEST(InstallKind, AnInstallerUpdatesOnlyACopyOfItsOwnKind) {
  // One pairing of an installed copy with an offered installer; `copy` is empty when the copy's
  // kind is not known.
  struct Case {
    std::optional<std::string> copy;
    InstallerKind installer;
    const char* refusal;  // none: it fits
  };
  const char* one_user = "The update was not installed: this copy of Pellora Sync is installed for all users, and "
                         "the update offered installs it for one user only.";
  const char* all_users = "The update was not installed: this copy of Pellora Sync is installed for one user, and "
                          "the update offered installs it for all users.";
  // Refusal needs a known kind that differs from the installer's: an msi copy serves all users and
  // the executable installer one user, or the other way round. A copy of unknown kind accepts both
  // installers.
  const Case cases[] = {
      {"nsis", InstallerKind::executable, nullptr},
      {"msi", InstallerKind::windows_installer_package, nullptr},
      {std::nullopt, InstallerKind::executable, nullptr},
      {std::nullopt, InstallerKind::windows_installer_package, nullptr},
      {"msi", InstallerKind::executable, one_user},
      {"nsis", InstallerKind::windows_installer_package, all_users},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy.value_or("unknown") + " copy, " + install_kind_name(c.installer) + " installer");
    auto fits = installer_fits_copy(c.copy, c.installer);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(fits);
    } else {
      ASSERT_FALSE(fits);
      EXPECT_EQ(fits.error().message, c.refusal);
    }
  }
}

TEST(InstallKind, AnythingButAKnownKindIsUnknown) {
  testing::TempDir dir;
  // The record must match exactly: upper case or a trailing newline is enough to make the kind
  // unknown.
  for (const char* text : {"", "NSIS", "msi\n", "appimage"}) {
    SCOPED_TRACE(text);
    testing::write_file(dir / "install-kind", text);
    EXPECT_EQ(read_install_kind(dir / "install-kind"), std::nullopt);
  }
}

TEST(FindReleaseAsset, FallsBackToThePlainKeyAndLogsEachKey) {
  // Has to be created before the lookup, because lines logged earlier are not collected.
  testing::LogCapture log;
  auto asset = find_release_asset(
      manifest_of(R"({"version":"3.12.0","platforms":{"windows-x86_64":{"url":"https://u.example/s.exe","signature":"c2ln"}}})"),
      {"windows-x86_64-nsis", "windows-x86_64"});
  ASSERT_TRUE(asset) << asset.error().message;
  EXPECT_EQ(asset.value().url, "https://u.example/s.exe");
  EXPECT_THAT(log.lines(), ElementsAre("debug Searching for updater target 'windows-x86_64-nsis' in release data",
                                       "debug Searching for updater target 'windows-x86_64' in release data"));
}

TEST(FindReleaseAsset, PrefersTheInstallKindKey) {
  // The plain entry stands first in the manifest, yet the msi one is chosen: the order of the keys
  // passed in decides, not the order of the entries.
  auto asset = find_release_asset(manifest_of(R"({"version":"3.12.0","platforms":{
      "windows-x86_64":{"url":"https://u.example/plain","signature":"a"},
      "windows-x86_64-msi":{"url":"https://u.example/msi","signature":"b"}}})"),
                                  {"windows-x86_64-msi", "windows-x86_64"});
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset.value().url, "https://u.example/msi");
}

// A manifest, the keys looked up in it, and the exact error text expected.
struct MissingCase {
  const char* body;
  std::vector<std::string> keys;
  const char* message;
};

// Names a case by its expected message when GoogleTest prints the parameter.
void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.message; }

class MissingAsset : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingAsset, FailsWithItsMessage) {
  auto asset = find_release_asset(manifest_of(GetParam().body), GetParam().keys);
  ASSERT_FALSE(asset);
  EXPECT_EQ(asset.error().message, GetParam().message);
}

// Without a `platforms` object the top-level pair is needed, and `url` is reported before
// `signature`. With the object present, even empty, the message speaks of the keys instead: a
// single key is named alone, several are listed in quotes in the order they were given.
INSTANTIATE_TEST_SUITE_P(
    Manifests, MissingAsset,
    ::testing::Values(
        MissingCase{R"({"version":"3.12.0"})", {"linux-x86_64"}, "the `url` field was not set on the updater response"},
        MissingCase{R"({"version":"3.12.0","url":"https://u.example/a"})",
                    {"linux-x86_64"},
                    "the `signature` field was not set on the updater response"},
        MissingCase{R"({"version":"3.12.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
                    {"linux-x86_64"},
                    "the platform `linux-x86_64` was not found in the response `platforms` object"},
        MissingCase{R"({"version":"3.12.0","platforms":{}})",
                    {"windows-x86_64-nsis", "windows-x86_64"},
                    "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in "
                    "the response `platforms` object"}));

// Without a `platforms` object no entry has to match the key: the top-level url and signature are
// used.
TEST(FindReleaseAsset, TopLevelPairServesEveryPlatform) {
  auto asset = find_release_asset(manifest_of(R"({"version":"3.12.0","url":"https://u.example/a","signature":"s"})"),
                                  {"linux-x86_64"});
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset.value().url, "https://u.example/a");
  EXPECT_EQ(asset.value().signature, "s");
}

}  // namespace
}  // namespace pellora_update
