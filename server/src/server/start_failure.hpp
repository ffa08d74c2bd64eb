#pragma once
// The failure text the host shows when the sharing port cannot be bound: the
// standard sentence, and what is known of why.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

namespace pellora_sync_server {

enum class PortProblem {
  other,     // no more to say than the standard sentence
  in_use,    // another socket holds the port
  reserved,  // Windows keeps the port for itself (Hyper-V, WinNAT excluded ranges)
};

// The program holding a port.
struct PortOwner {
  std::uint32_t process_id = 0;
  std::string name;  // its executable's file name; empty when it cannot be read (another user's)

  friend bool operator==(const PortOwner&, const PortOwner&) = default;
};

// What a failed bind says about the port.
PortProblem port_problem(const boost::system::error_code& bind_error);

// "Could not start local sharing on {where}", followed by what is known:
// " (port in use by NAME, process PID)", " (port in use by process PID)",
// " (port in use by another program)" when the system names no owner, or
// " (port reserved by Windows)". Other failures add nothing.
std::string start_failure_text(std::string_view where, PortProblem problem, const std::optional<PortOwner>& owner);

}  // namespace pellora_sync_server
