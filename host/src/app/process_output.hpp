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

// How a line reaches a standard stream on Windows: a file or pipe takes the
// UTF-8 bytes, a console UTF-16 text (WriteConsoleW); a program started without
// the stream writes to the console of the program that started it, if any,
// attached for that one line only.
enum class OutputRoute { bytes, console, parent_console };
OutputRoute output_route(bool has_handle, bool is_console);

// Writes whole lines to stdout / stderr, one line at a time across threads
// (on Windows by the routes above).
ProcessOutput standard_process_output();

}  // namespace pellora_sync
