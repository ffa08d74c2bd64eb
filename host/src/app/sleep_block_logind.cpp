/*
 * Asks logind over the system bus for a sleep inhibitor and wraps the descriptor it answers with
 * in an object that closes it. Each failing step returns an error at once, after the GLib objects
 * obtained so far have been released.
 */
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <string>

#include "app/sleep_block.hpp"

namespace pellora_sync {
namespace {

constexpr int kCallTimeoutMs = 5000;

// logind keeps the computer awake for as long as this descriptor is open.
class Inhibitor : public SleepBlock {
 public:
  explicit Inhibitor(int fd) : fd_(fd) {}
  ~Inhibitor() override { ::close(fd_); }

 private:
  int fd_;
};

// Takes over `error`: its text is read before it is freed, so callers must not touch it
// afterwards. Null is allowed and leaves the detail empty.
pellora_common::Error failure(const char* message, GError* error) {
  pellora_common::Error failed{message, error != nullptr ? error->message : ""};
  if (error != nullptr) g_error_free(error);
  return failed;
}

}  // namespace

pellora_common::Result<std::unique_ptr<SleepBlock>> block_sleep(std::string_view why) {
  GError* error = nullptr;
  // A connection of its own each time: no cached bus, no main loop to run.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address == nullptr) return failure("no system bus", error);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (bus == nullptr) return failure("no system bus", error);
  const std::string reason(why);
  GUnixFDList* descriptors = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep", "Pellora Sync", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &descriptors, nullptr, &error);
  // The block depends on the descriptor, not on the connection, so the bus can go before the reply
  // is read.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return failure("no sleep inhibitor from logind", error);
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  // The reply carries an index into the descriptor list, not the descriptor. The list hands out a
  // duplicate, so releasing it leaves `fd` open and ours to close.
  const int fd = descriptors != nullptr ? g_unix_fd_list_get(descriptors, index, &error) : -1;
  if (descriptors != nullptr) g_object_unref(descriptors);
  if (fd < 0) return failure("no sleep inhibitor from logind", error);
  return std::unique_ptr<SleepBlock>(std::make_unique<Inhibitor>(fd));
}

}  // namespace pellora_sync
