#pragma once
// The lines one listing scan writes for people. The first line of each kind is
// written as it happens; later ones of that kind are counted and summed up in
// one line when the scan ends, so a folder of a thousand loop links costs two
// lines per scan instead of a thousand, and requests cannot rotate the log away.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pellora_sync_server {

class ScanLines {
 public:
  explicit ScanLines(std::string_view target) : target_(target) {}
  ScanLines(const ScanLines&) = delete;
  ScanLines& operator=(const ScanLines&) = delete;
  ~ScanLines();  // writes the count of every kind written more than once

  // `kind` names what happened without the entry ("cannot read folder:
  // Permission denied"); `line` is the whole line, its paths in quoted form.
  void write(const std::string& kind, std::string_view line);

 private:
  std::string_view target_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> counts_;
};

}  // namespace pellora_sync_server
