/*
 * Registers commands under their names and routes a page call to its handler, which then has to
 * settle the reply.
 */
#include "shell/command_table.hpp"

#include <utility>

namespace pellora_sync::shell {

using pellora_common::Error;

void add_app_command(CommandTable& table, std::string name, CommandHandler handler) {
  // A later registration under the same name replaces the earlier one, its kind included.
  table.insert_or_assign(std::move(name), Command{CommandKind::app_command, std::move(handler)});
}

void add_shell_operation(CommandTable& table, std::string name, CommandHandler handler) {
  table.insert_or_assign(std::move(name), Command{CommandKind::shell_operation, std::move(handler)});
}

void dispatch(const CommandTable& table, const Grants& grants, std::string_view cmd,
              const boost::json::object& args, Reply reply) {
  auto found = table.find(cmd);
  if (found == table.end()) return reply(Error{"unknown command " + std::string(cmd), {}});
  // The kind decides whether grants matter: an app command runs even when its name is not among
  // them.
  if (found->second.kind == CommandKind::shell_operation && !grants.contains(cmd))
    return reply(Error{"command " + std::string(cmd) + " is not allowed", {}});
  found->second.handler(args, std::move(reply));
}

}  // namespace pellora_sync::shell
