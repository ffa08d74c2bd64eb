#pragma once
// Why a phone may not reach this computer although sharing runs: Windows puts
// new networks in the Public category, where the firewall keeps other devices
// out, and a program block rule (a cancelled firewall prompt, a standard user)
// wins over any port rule. The decisions are plain functions of what the
// system reports (network_check_windows.cpp reads it); the page shows the
// repair as `network-check`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace pellora_sync {

inline constexpr std::string_view kNetworkCheckEvent = "network-check";
// Where the page's link leads when the network is Public: its Windows settings.
inline constexpr std::string_view kNetworkSettingsUri = "ms-settings:network-status";

enum class NetworkCategory { unknown, public_network, private_network, domain };

// The firewall's profiles, as its interface numbers them.
enum FirewallProfile : int { kDomainProfile = 1, kPrivateProfile = 2, kPublicProfile = 4, kAllProfiles = 0x7FFFFFFF };

inline constexpr int kTcp = 6;
inline constexpr int kAnyProtocol = 256;

struct FirewallRule {
  std::string name;
  bool enabled = true;
  bool inbound = true;
  bool allow = true;
  int profiles = kAllProfiles;
  std::string application;  // the program's full path; empty: every program
  int protocol = kAnyProtocol;
  std::string local_ports = "*";  // "*", "41324", "80,443", "1000-2000", or keywords ("RPC")
};

// The firewall as it stands for one profile.
struct FirewallState {
  bool enabled = true;
  bool blocks_all_inbound = false;  // "Blocks all incoming connections"
  bool default_blocks_inbound = true;
  std::vector<FirewallRule> rules;
};

enum class FirewallVerdict { unknown, allowed, blocked_by_rule, blocks_all, not_allowed };

struct FirewallAnswer {
  FirewallVerdict verdict = FirewallVerdict::unknown;
  std::string rule;  // the block rule that wins, for blocked_by_rule

  friend bool operator==(const FirewallAnswer&, const FirewallAnswer&) = default;
};

// Whether connections to `port` of `program` get in on `profile`. A block rule
// wins over every allow rule; a firewall that is off lets everything in.
FirewallAnswer firewall_verdict(const FirewallState& state, int profile, std::string_view program,
                                std::uint16_t port);

// "public", "private", "domain" or "unknown", as the page and the log name it.
const char* network_category_name(NetworkCategory category);

// The profile the firewall applies on a network of that category (public when unknown,
// the strictest).
int firewall_profile(NetworkCategory category);

struct NetworkCheck {
  std::string address;  // the address sharing listens on
  NetworkCategory category = NetworkCategory::unknown;
  FirewallAnswer firewall;

  friend bool operator==(const NetworkCheck&, const NetworkCheck&) = default;
};

// What the user can do, as full sentences; empty when nothing stands in the way.
std::vector<std::string> repair_steps(const NetworkCheck& check);

// {"address", "network", "firewall", "rule", "repairs", "settings"}: see BRIDGE.md.
boost::json::value network_check_payload(const NetworkCheck& check);

// Reads the category of the network `address` is on and the firewall's verdict
// on this program for `port` there. None where the system has neither (not
// Windows). Blocks (COM calls): run it on the blocking pool.
std::optional<NetworkCheck> check_network(const std::string& address, std::uint16_t port);

}  // namespace pellora_sync
