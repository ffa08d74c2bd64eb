#pragma once
// Where the host's plain lines go. The application writes to the process's
// standard streams; tests collect the lines instead.

#include <functional>
#include <string_view>

namespace pellora_sync {

using LineSink = std::function<void(std::string_view line)>;

struct ProcessOutput {
  LineSink out;  // standard output
  LineSink err;  // standard error
};

// Writes whole lines to stdout / stderr, one line at a time across threads. On
// Windows a program without standard streams first attaches to the console of
// the program that started it, when there is one.
ProcessOutput standard_process_output();

}  // namespace pellora_sync
