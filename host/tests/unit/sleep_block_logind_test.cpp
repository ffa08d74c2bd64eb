// The sleep inhibitor against a stand-in for logind on a private D-Bus bus:
// what is asked, and that the computer may sleep again once the block goes.

#ifdef PELLORA_TEST_LOGIND
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/keep_awake.hpp"
#include "app/sleep_block.hpp"

extern char** environ;

namespace pellora_sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GDBus checks calls against this description. The four strings must agree with "(&s&s&s&s)" in
// on_call, and the "h" (a descriptor handle) with its "(h)" reply.
constexpr const char* kManagerInterface = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
  </interface>
</node>)";

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  std::size_t start = 0;
  while (start <= folders.size()) {
    // For the last folder find() gives npos, which min() cuts to the length. With "/bin:/usr/bin"
    // (13 characters) end is 4, then 13, and start becomes 14, which ends the loop.
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    if (::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A bus of its own (dbus-daemon) with one service on it that answers Inhibit
// like logind: with the write end of a pipe, whose read end it keeps.
class FakeLogind {
 public:
  // Without `logind`, the bus has nobody on it who answers for logind.
  explicit FakeLogind(bool logind = true) : logind_(logind) {
    fs::create_directories(folder_);
    const fs::path config = folder_ / "bus.conf";
    address_ = "unix:path=" + (folder_ / "bus").string();
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the daemon starts and reads it.
    std::ofstream(config) << "<busconfig><type>session</type><listen>" << address_
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow user=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                             "<allow own=\"*\"/></policy></busconfig>";
    const std::string config_option = "--config-file=" + config.string();
    // --nofork keeps the daemon in the spawned process, so daemon_ is the pid the destructor has
    // to stop and reap.
    char* arguments[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_option.c_str()),
                         const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
    if (::posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, arguments, environ) != 0) daemon_ = -1;
    // The socket file shows that the daemon is listening; connecting earlier would fail. The wait
    // is at most about 500 x 10ms = 5s and is skipped when the spawn failed.
    for (int i = 0; i < 500 && daemon_ > 0 && !fs::exists(folder_ / "bus"); ++i) std::this_thread::sleep_for(10ms);
    // Started in the body because service_ is declared ahead of the context, loop, lock and flags
    // that serve() uses. By now all of them are initialized.
    service_ = std::thread([this] { serve(); });
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, 10s, [this] { return ready_ || failed_; });
  }

  ~FakeLogind() {
    // The service thread owns the context since push_thread_default, so the quit is queued there
    // and runs inside g_main_loop_run. Called directly from here, it could come before the loop
    // runs and be lost. A null loop_ means serve() ended without a loop.
    if (loop_ != nullptr) g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    // Joined first, since on_call adds to held_ on that thread; after this the descriptors can be
    // closed without the lock.
    if (service_.joinable()) service_.join();
    for (int fd : held_) ::close(fd);
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    // The overload with an error code does not throw for a file system error, which would end the
    // program if it left a destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  bool ready() {
    std::lock_guard guard(lock_);
    return ready_;
  }
  const std::string& address() const { return address_; }
  std::vector<std::string> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  // Whether the inhibitor handed out first is still held by its caller.
  // Waits up to wait_ms for the writer's close: the bus library may drop its own
  // copy of the descriptor a moment after the block's owner closed it.
  bool first_still_held(int wait_ms = 0) {
    std::lock_guard guard(lock_);
    if (held_.empty()) return false;
    // A poll that times out returns 0: some copy of the write end is still open. Once the last
    // copy is closed, poll reports the hang-up, even though just POLLIN is asked for, and returns
    // 1.
    pollfd end{held_.front(), POLLIN, 0};
    return ::poll(&end, 1, wait_ms) == 0;  // neither data nor the writer's close
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<FakeLogind*>(self_pointer);
    const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    // The "&s" form lends pointers into parameters, so nothing is freed here and the strings are
    // copied into calls_ below.
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    int ends[2];
    if (std::string(method) != "Inhibit" || ::pipe(ends) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no");
      return;
    }
    GUnixFDList* descriptors = g_unix_fd_list_new();
    // The list takes a duplicate of the descriptor, so the original is closed next. Left open, it
    // would keep the pipe alive and first_still_held() would stay true after the block is gone.
    g_unix_fd_list_append(descriptors, ends[1], nullptr);
    ::close(ends[1]);
    {
      // Recorded before the reply goes out, so a caller that has its inhibitor already finds the
      // request in calls().
      std::lock_guard guard(self->lock_);
      self->calls_.push_back(std::string(what) + "|" + who + "|" + why + "|" + mode);
      self->held_.push_back(ends[0]);
    }
    // The 0 is the descriptor's index in the list, not a descriptor number.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), descriptors);
    g_object_unref(descriptors);
  }

  void serve() {
    context_ = g_main_context_new();
    // Makes GDBus deliver the calls for the object registered below to this context, and so to
    // this thread's loop.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // Each step runs only if the one before succeeded, so a failure anywhere leaves owned null and
    // ends in failed_.
    GDBusNodeInfo* node = bus != nullptr ? g_dbus_node_info_new_for_xml(kManagerInterface, &error) : nullptr;
    static const GDBusInterfaceVTable table{on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever finds the name on the bus
    // also finds the object.
    const bool registered =
        node != nullptr && logind_ && g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0],
                                                             &table, this, nullptr, &error) != 0;
    GVariant* owned = registered ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                               "org.freedesktop.DBus", "RequestName",
                                                               g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                               nullptr, &error)
                                 : nullptr;
    if (error != nullptr) g_error_free(error);
    // Stands in for the reply to RequestName, so that the bus without logind takes the same path
    // to ready_ and the loop.
    if (!logind_ && node != nullptr) owned = g_variant_new("(u)", 1u);  // connected: the bus is up
    if (owned != nullptr) g_variant_ref_sink(owned);
    {
      // loop_ is set under the same lock as ready_, so the constructor that sees ready_ leaves a
      // loop_ the destructor can quit.
      std::lock_guard guard(lock_);
      if (owned != nullptr) {
        loop_ = g_main_loop_new(context_, FALSE);
        ready_ = true;
      } else {
        failed_ = true;
      }
    }
    changed_.notify_all();
    if (owned != nullptr) {
      g_variant_unref(owned);
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  const bool logind_;
  fs::path folder_ = fs::temp_directory_path() /
                     ("pellora-logind-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string address_;
  pid_t daemon_ = -1;
  std::thread service_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool failed_ = false;
  std::vector<std::string> calls_;
  std::vector<int> held_;
};

class SystemBusAt {
 public:
  explicit SystemBusAt(const std::string& address) {
    // Copied into a string because setenv may invalidate the pointer from getenv. An unset
    // variable leaves previous_ empty, and the destructor then unsets it again instead of setting
    // it to "".
    if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) previous_ = previous;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SystemBusAt() {
    if (previous_) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }

 private:
  std::optional<std::string> previous_;
};

TEST(LogindSleepBlock, AsksForASleepBlockAndLetsGoWhenDestroyed) {
  if (!on_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
  FakeLogind logind;
  ASSERT_TRUE(logind.ready()) << "the private bus did not come up";
  // Must come before block_sleep, which is to find the private bus as the system bus. Declared
  // after logind, it restores the variable before that bus is stopped.
  SystemBusAt bus(logind.address());

  auto block = block_sleep(kKeepAwakeReason);
  ASSERT_TRUE(block) << block.error().message << ": " << block.error().cause;
  // One call in all, in the order on_call joins it: what, who, why, mode.
  ASSERT_EQ(logind.calls(), std::vector<std::string>{"sleep|Pellora Sync|Pellora Sync is sending music to a phone|block"});
  EXPECT_TRUE(logind.first_still_held());
  block.value().reset();
  EXPECT_FALSE(logind.first_still_held(5000));  // logind sees the descriptor closed: sleep is allowed again
}

TEST(LogindSleepBlock, ABusWithoutLogindIsAFailure) {
  if (!on_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
  FakeLogind bus_only(false);  // a container's bus, say
  // Ready here means connected without the login1 name, so the failure below comes from the
  // missing service and not from an unreachable bus.
  ASSERT_TRUE(bus_only.ready()) << "the private bus did not come up";
  SystemBusAt bus(bus_only.address());
  auto block = block_sleep(kKeepAwakeReason);
  ASSERT_FALSE(block);
  EXPECT_EQ(block.error().message, "no sleep inhibitor from logind");
}

}  // namespace
}  // namespace pellora_sync
#endif
