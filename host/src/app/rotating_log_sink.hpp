#pragma once
// The log file rotated by size: pellora-sync.log, then pellora-sync.1.log and
// .2.log. Another program may hold any of them open. When a rename is refused
// (a viewer that does not share deletion), the file grows past its size and the
// rotation is tried again later: a line written is never lost to a rotation.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <spdlog/sinks/base_sink.h>

#include "app/append_file.hpp"
#include "pellora_common/result.hpp"

namespace pellora_sync {

class RotatingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static pellora_common::Result<std::shared_ptr<RotatingLogSink>> open(std::filesystem::path file,
                                                                      std::size_t max_size,
                                                                      std::size_t rotated_files);

  // The name of the `index`th older file (0: the file itself).
  static std::filesystem::path rotated_name(const std::filesystem::path& file, std::size_t index);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}  // nothing is held back

 private:
  RotatingLogSink(std::filesystem::path file, std::size_t max_size, std::size_t rotated_files, AppendFile opened)
      : file_(std::move(file)), max_size_(max_size), rotated_files_(rotated_files), open_(std::move(opened)) {}
  // Shifts the older files up by one and closes the file, so the next line
  // starts a new one; false when the system refuses a rename (the next line then
  // goes on at the end of the file).
  bool rotate();

  const std::filesystem::path file_;
  const std::size_t max_size_;
  const std::size_t rotated_files_;
  std::optional<AppendFile> open_;  // none after a rotation, until the next line
  std::uint64_t retry_at_ = 0;  // after a refused rotation: the size to try again at
};

}  // namespace pellora_sync
