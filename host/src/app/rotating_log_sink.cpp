#include "app/rotating_log_sink.hpp"

#include <system_error>

#include "pellora_common/path_text.hpp"

namespace pellora_sync {

namespace fs = std::filesystem;

pellora_common::Result<std::shared_ptr<RotatingLogSink>> RotatingLogSink::open(fs::path file, std::size_t max_size,
                                                                              std::size_t rotated_files) {
  auto opened = AppendFile::open(file);
  if (!opened) return opened.error();
  return std::shared_ptr<RotatingLogSink>(
      new RotatingLogSink(std::move(file), max_size, rotated_files, std::move(opened).value()));
}

fs::path RotatingLogSink::rotated_name(const fs::path& file, std::size_t index) {
  if (index == 0) return file;
  fs::path name = file.stem();
  name += '.';
  name += std::to_string(index);
  name += file.extension();
  return file.parent_path() / name;
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  const std::uint64_t size = open_ ? open_->size() : 0;
  if (size > 0 && size + line.size() > std::max<std::uint64_t>(max_size_, retry_at_)) {
    // A refused rotation is tried again once another eighth of the size has been written.
    retry_at_ = rotate() ? 0 : size + max_size_ / 8;
  }
  if (!open_) {
    auto reopened = AppendFile::open(file_);
    if (!reopened) return;  // the folder is gone: there is nowhere to keep the line
    open_ = std::move(reopened).value();
  }
  open_->write(std::string_view(line.data(), line.size()));
}

bool RotatingLogSink::rotate() {
  std::error_code ignored;
  // Oldest first; a refused rename stops before anything younger would replace it.
  for (std::size_t index = rotated_files_; index > 0; --index) {
    const fs::path older = rotated_name(file_, index - 1);
    if (index > 1 && !fs::exists(older, ignored)) continue;
    if (index == 1) open_.reset();  // the file is renamed closed; the next line opens a new one
    if (!rename_replacing(older, rotated_name(file_, index))) return false;
  }
  return true;
}

}  // namespace pellora_sync
