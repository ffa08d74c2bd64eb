#include "server/start_failure.hpp"

#include <boost/asio/error.hpp>

namespace pellora_sync_server {

PortProblem port_problem(const boost::system::error_code& bind_error) {
  if (bind_error == boost::asio::error::address_in_use) return PortProblem::in_use;
#ifdef _WIN32
  // A bind without options is refused this way only for a port in one of the
  // ranges the system excluded; a taken port answers "in use".
  if (bind_error == boost::asio::error::access_denied) return PortProblem::reserved;
#endif
  return PortProblem::other;
}

std::string start_failure_text(std::string_view where, PortProblem problem, const std::optional<PortOwner>& owner) {
  std::string text = "Could not start local sharing on " + std::string(where);
  if (problem == PortProblem::reserved) return text + " (port reserved by Windows)";
  if (problem != PortProblem::in_use) return text;
  if (!owner) return text + " (port in use by another program)";
  text += " (port in use by ";
  if (!owner->name.empty()) text += owner->name + ", ";
  return text + "process " + std::to_string(owner->process_id) + ")";
}

}  // namespace pellora_sync_server
