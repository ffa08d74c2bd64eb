#include "app/process_output.hpp"

#include <cstdio>
#include <mutex>

namespace pellora_sync {
namespace {

std::mutex& output_lock() {
  static std::mutex lock;
  return lock;
}

LineSink line_writer(std::FILE* stream) {
  return [stream](std::string_view line) {
    std::lock_guard guard(output_lock());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
  };
}

}  // namespace

ProcessOutput standard_process_output() { return {line_writer(stdout), line_writer(stderr)}; }

}  // namespace pellora_sync
