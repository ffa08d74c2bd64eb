// The private LAN address as the tool finds it inside network namespaces made by
// the test: a private, a public-looking and a route-less network.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "http_peer.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using testing::ChildProcess;
using testing::run_command;

// A network namespace with loopback up, deleted with the object.
class NetworkNamespace {
 public:
  NetworkNamespace() {
    // The process id keeps parallel test runs apart and the counter keeps the namespaces of one
    // run apart, since namespace names are shared by the whole machine.
    static int counter = 0;
    name_ = "pellora-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // The root check comes first, so without root no command is run at all. The error text of the
    // first command is dropped because the test then reports a skip.
    created_ = ::geteuid() == 0 && run("ip netns add " + name_ + " 2>/dev/null") &&
               run("ip -n " + name_ + " link set lo up");
  }
  ~NetworkNamespace() {
    if (created_) run("ip netns del " + name_);
  }
  bool created() const { return created_; }
  const std::string& name() const { return name_; }

  // A veth pair inside the namespace, `address` (CIDR) on one end, and a
  // default route through `gateway`.
  bool add_network(const std::string& address, const std::string& gateway) {
    // The order matters: the default route is accepted only once v0 has its address and is up,
    // because the gateway must be reachable through v0's own subnet. The peer v1 is raised too, as
    // a veth end has no carrier while the other end is down.
    const std::string ns = "ip -n " + name_ + " ";
    return run(ns + "link add v0 type veth peer name v1") && run(ns + "addr add " + address + " dev v0") &&
           run(ns + "link set v0 up") && run(ns + "link set v1 up") &&
           run(ns + "route add default via " + gateway + " dev v0");
  }
  // Takes the arguments by value, so the prefix goes into a copy and the caller's command stays as
  // it was.
  std::vector<std::string> exec(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {"ip", "netns", "exec", name_});
    return argv;
  }

 private:
  static bool run(const std::string& command) { return run_command(command).exit_code == 0; }

  std::string name_;
  bool created_ = false;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself.
#define SKIP_WITHOUT_NAMESPACE(ns)                                                                     \
  if (!(ns).created()) GTEST_SKIP() << "network namespaces are unavailable (needs root and `ip netns`)"

TEST(PrivateLanAddress, IsFoundAndServedOnAloneInAPrivateNetwork) {
  NetworkNamespace ns;
  SKIP_WITHOUT_NAMESPACE(ns);
  ASSERT_TRUE(ns.add_network("10.77.0.2/24", "10.77.0.1"));
  testing::TempTree tree;
  tree.file("a.mp3", "12");
  // Declared after the namespace and the tree, so it is destroyed before both of them.
  ChildProcess tool(ns.exec({PELLORA_SERVE_BIN, tree.root().native()}));
  // Waiting for this line keeps curl from asking before the tool has announced its address.
  ASSERT_EQ(tool.read_line(), "listening on 10.77.0.2:41324");

  std::string curl = "ip netns exec " + ns.name() + " curl -s --max-time 5 ";
  auto served = run_command(curl + "http://10.77.0.2:41324/files");
  EXPECT_EQ(served.exit_code, 0);
  // The size 2 is the length of the content "12" written above.
  EXPECT_TRUE(served.out.starts_with(R"([{"path":"a.mp3","size":2,)")) << served.out;
  // Exit code 7 is curl's "failed to connect". Loopback is up in this namespace, so the failure
  // shows that the tool listens on the LAN address alone.
  EXPECT_EQ(run_command(curl + "http://127.0.0.1:41324/files").exit_code, 7) << "loopback must not answer";

  tool.signal(SIGTERM);
  EXPECT_EQ(tool.wait(), 0);
}

TEST(PrivateLanAddress, NetworksWithoutOneGiveTheirMessages) {
  struct Case {
    std::string address;  // empty: no network at all
    std::string gateway;
    std::string error;
  };
  // The first three networks have a default route but an address outside the private ranges: a
  // documentation address, a link-local one and a shared carrier one. The last has no route at
  // all, which gives a different message.
  const std::vector<Case> cases = {
      {"203.0.113.5/24", "203.0.113.1", "No private LAN IPv4 address is available"},
      {"169.254.10.10/16", "169.254.0.1", "No private LAN IPv4 address is available"},
      {"100.64.0.1/10", "100.64.0.2", "No private LAN IPv4 address is available"},
      {"", "", "failed to determine default IPv4 route"},
  };
  testing::TempTree tree;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    NetworkNamespace ns;
    // A skip here ends the whole test and not just this turn of the loop.
    SKIP_WITHOUT_NAMESPACE(ns);
    if (!c.address.empty()) ASSERT_TRUE(ns.add_network(c.address, c.gateway));
    ChildProcess tool(ns.exec({PELLORA_SERVE_BIN, tree.root().native()}));
    EXPECT_EQ(tool.wait(), 1);
    EXPECT_EQ(tool.error_output(), "Failed to determine private LAN bind address: " + c.error +
                                       "\nPrivate LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on "
                                       "your local network.\n");
  }
}

}  // namespace
}  // namespace pellora_sync_server
