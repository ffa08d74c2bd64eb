#include "pellora_update/install_kind.hpp"

#include <fstream>
#include <iterator>

#include "pellora_common/path_text.hpp"

namespace pellora_update {

using pellora_common::Error;

std::string install_kind_name(InstallerKind kind) {
  return kind == InstallerKind::executable ? "nsis" : "msi";
}

std::optional<std::string> read_install_kind(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text == "nsis" || text == "msi" || text == "deb") return text;
  return std::nullopt;
}

std::filesystem::path packaged_install_kind_file(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path() / "share" / "pellora-sync" / "install-kind";
}

pellora_common::Status record_install_kind(const std::filesystem::path& file, InstallerKind kind) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return Error{"cannot record the install kind", ec.message()};
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << install_kind_name(kind);
  out.close();
  if (!out) return Error{"cannot record the install kind", pellora_common::path_text(file)};
  return pellora_common::Done{};
}

}  // namespace pellora_update
