#pragma once
// What the page may call: the host's own commands (no grant needed) and the
// shell's operations (each must be granted to the window). Components add their
// commands here at start-up; dispatch looks a call up and checks its grant.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "pellora_common/result.hpp"

namespace pellora_sync::shell {

using Answer = pellora_common::Result<boost::json::value>;
// Settles one page call. Called exactly once, from any thread.
using Reply = std::function<void(Answer answer)>;
using CommandHandler = std::function<void(const boost::json::object& args, Reply reply)>;

enum class CommandKind { app_command, shell_operation };

struct Command {
  CommandKind kind;
  CommandHandler handler;
};

using CommandTable = std::map<std::string, Command, std::less<>>;

// The shell operations one window may call, by name.
using Grants = std::set<std::string, std::less<>>;

void add_app_command(CommandTable& table, std::string name, CommandHandler handler);
void add_shell_operation(CommandTable& table, std::string name, CommandHandler handler);

// Runs the command, or replies with an error when it is unknown or not granted.
void dispatch(const CommandTable& table, const Grants& grants, std::string_view cmd,
              const boost::json::object& args, Reply reply);

}  // namespace pellora_sync::shell
