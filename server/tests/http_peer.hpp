/*
 * Runs shell commands and turns curl's output into an answer a test can inspect. curl() builds one
 * command line with the URL quoted, has run_command capture its output, and splits that text at
 * the first blank line into head and body. The exit code travels with the answer, so a test can
 * tell a failed transfer from an unwelcome status.
 */
#pragma once
// Real HTTP peers for the server tests: curl over HTTP/1.1 or HTTP/2 (prior
// knowledge), run as separate processes against loopback.

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellora_sync_server::testing {

struct CommandRun {
  int exit_code = -1;
  std::string out;
};

inline CommandRun run_command(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::string shell_quote(std::string_view text) {
  std::string out = "'";
  // A single quote can't stand inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct HttpAnswer {
  int curl_exit = -1;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as received
  std::string body;

  std::string header(std::string_view name) const {
    // Names compare byte for byte and the first match wins; over HTTP/2 names arrive in lowercase,
    // so look them up that way.
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return "<absent>";
  }
  bool has_header(std::string_view name) const { return header(name) != "<absent>"; }
};

enum class Protocol { http1, http2 };

inline const char* protocol_name(Protocol protocol) { return protocol == Protocol::http1 ? "http1" : "http2"; }

// `curl -i` with `options` (shell words, e.g. "-X POST" or "-H 'range: bytes=0-1'").
inline HttpAnswer curl(Protocol protocol, const std::string& url, const std::string& options = "") {
  std::string command = "curl -s -i --path-as-is --max-time 20 ";
  command += protocol == Protocol::http2 ? "--http2-prior-knowledge " : "--http1.1 ";
  command += options + " " + shell_quote(url);
  CommandRun run = run_command(command);
  HttpAnswer answer;
  answer.curl_exit = run.exit_code;
  std::size_t head_end = run.out.find("\r\n\r\n");
  // Without a complete head the status stays 0, and only curl_exit tells what happened.
  if (head_end == std::string::npos) return answer;
  std::string head = run.out.substr(0, head_end);
  answer.body = run.out.substr(head_end + 4);
  std::size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // Takes the three characters after the first space: 200 from "HTTP/1.1 200 OK" as well as from
  // "HTTP/2 200".
  answer.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
  while (line_end != std::string::npos) {
    std::size_t next = head.find("\r\n", line_end + 2);
    std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::size_t value_start = line.find_first_not_of(' ', colon + 1);
      answer.headers.emplace_back(line.substr(0, colon),
                                  value_start == std::string::npos ? "" : line.substr(value_start));
    }
    line_end = next;
  }
  return answer;
}

}  // namespace pellora_sync_server::testing
