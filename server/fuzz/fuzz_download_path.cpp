// Requested paths against a small shared folder with links leading out of it:
// the resolution must never accept a file outside the folder, nor a hidden or
// non-syncable one.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "pellora_sync_server/download_path.hpp"
#include "pellora_sync_server/file_types.hpp"

namespace fs = std::filesystem;

namespace {

// Builds the shared folder Music with "outside" and Music2 beside it, which no accepted path may
// reach. The process id in the name keeps fuzzers running side by side apart.
struct Fixture {
  fs::path base;
  fs::path shared;
  fs::path canonical_shared;

  Fixture() {
    base = fs::temp_directory_path() / ("pellora-fuzz-" + std::to_string(::getpid()));
    shared = base / "Music";
    for (const char* file : {"Music/a.mp3", "Music/Rock/b.flac", "Music/Rock/c.txt", "Music/.hidden/d.mp3",
                             "Music/Rock/.e.mp3", "outside/secret.mp3", "Music2/f.mp3"}) {
      fs::create_directories((base / file).parent_path());
      std::ofstream(base / file) << "x";
    }
    fs::create_symlink(base / "outside/secret.mp3", shared / "out.mp3");
    fs::create_directory_symlink(base / "outside", shared / "outdir");
    fs::create_directory_symlink(base / "outside", shared / "Rock/deep");
    // Music2 begins with the same letters as Music, so this link would slip past a check that
    // compared text instead of path components.
    fs::create_symlink("../Music2/f.mp3", shared / "sibling.mp3");
    fs::create_symlink("a.mp3", shared / "Rock/inside.mp3");
    // Accepted paths are canonical, so the root they are compared with has to be canonical too, in
    // case the temporary directory lies behind a link.
    canonical_shared = fs::canonical(shared);
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
};

bool lies_inside(const fs::path& file, const fs::path& root) {
  // Inside means that every component of root matched and file has at least one more; the root
  // itself does not count.
  auto [root_end, file_end] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return root_end == root.end() && file_end != file.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the folder is built once, on the first input, and used again for all later ones.
  static Fixture fixture;
  std::string_view requested(reinterpret_cast<const char*>(data), size);
  auto resolved = pellora_sync_server::resolve_download_path(fixture.shared, requested, false);
  if (!resolved) return 0;
  const fs::path& file = resolved.value();
  if (!lies_inside(file, fixture.canonical_shared)) std::abort();
  if (!fs::is_regular_file(file)) std::abort();
  if (!pellora_sync_server::is_syncable_file(file.native())) std::abort();
  if (pellora_sync_server::has_hidden_component(requested)) std::abort();
  return 0;
}
