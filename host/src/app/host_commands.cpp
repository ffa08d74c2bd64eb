/*
 * Fills the shell's command table with the handlers behind the page's calls. The short queries
 * reply within the call; `list_files` and `set_paths` read their arguments first, then move the
 * reply into a callback that receives the outcome. A failure goes back through the same reply, as
 * an error in place of a JSON value. The handlers hold `app` by reference, so it must outlive
 * them.
 */
#include "app/host_commands.hpp"

#include "app/listing_shapes.hpp"
#include "app/network_check.hpp"
#include "shell/bridge_protocol.hpp"

namespace pellora_sync {

namespace json = boost::json;
namespace server = pellora_sync_server;
using shell::Answer;
using shell::Reply;

namespace {

Answer string_answer(server::Result<std::string> result) {
  if (!result) return result.error();
  return json::value(result.value());
}

}  // namespace

void add_host_commands(shell::CommandTable& table, AppStateWrapper& app, Supervision supervision, FileLister lister,
                       FolderSet folder_set) {
  shell::add_app_command(table, "get_hostname",
                         [](const json::object&, Reply reply) { reply(json::value(get_hostname())); });
  shell::add_app_command(table, "get_ip_address",
                         [](const json::object&, Reply reply) { reply(string_answer(get_ip_address())); });
  shell::add_app_command(table, "get_path",
                         [&app](const json::object&, Reply reply) { reply(json::value(get_path(app))); });
  shell::add_app_command(table, "list_files", [&app, lister, output = supervision.output](const json::object& args,
                                                                                          Reply reply) {
    const auto shape = listing_shape_arg(args);
    if (!shape) return reply(shape.error());
    // The shape is copied into the callback because `args` is only borrowed for this call. The
    // reply is moved only here, after the error return above has had its use of it.
    list_files_async(app, lister, output, [reply = std::move(reply), shape = shape.value()](auto listed) {
      if (!listed) return reply(listed.error());
      reply(listing_answer(listed.value(), shape));
    });
  });
  shell::add_app_command(table, "set_paths", [&app, supervision, folder_set](const json::object& args, Reply reply) {
    auto path = shell::string_arg(args, "path");
    if (!path) return reply(path.error());
    auto roots = shell::string_list_arg(args, "selectedRoots");
    if (!roots) return reply(roots.error());
    // Both arguments are checked by now, so a malformed call reaches neither `folder_set` nor
    // `set_paths`. This has to stay above the next statement, which moves the path away.
    folder_set(path.value());
    set_paths(app, supervision, std::move(path).value(), std::move(roots).value(),
              [reply = std::move(reply)](server::Status answer) {
                if (!answer) return reply(answer.error());
                reply(json::value(nullptr));
              });
  });
}

void add_network_settings_command(shell::CommandTable& table, SettingsPageOpener open) {
  // An empty `std::function` throws when called, so the command is not registered at all.
  if (!open) return;
  // Whatever the call carries, only this one address is opened.
  shell::add_app_command(table, std::string(kOpenNetworkSettingsCommand),
                         [open = std::move(open)](const json::object&, Reply reply) {
                           auto opened = open(kNetworkSettingsUri);
                           if (!opened) return reply(opened.error());
                           reply(json::value(nullptr));
                         });
}

}  // namespace pellora_sync
