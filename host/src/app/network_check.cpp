/*
 * Judges from firewall settings already read whether a connection gets in, and turns the result
 * into repair advice and a JSON payload for the page. firewall_verdict walks the rules, with
 * applies choosing the ones that count and port_listed parsing their port text; repair_steps maps
 * category and verdict to sentences, and network_check_payload bundles it all. Nothing here keeps
 * state or asks the system, so the functions depend on their arguments alone.
 */
#include "app/network_check.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace pellora_sync {

namespace json = boost::json;

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, so the lambda takes each byte as
  // unsigned char; where char is signed, the non-ASCII bytes of a UTF-8 path would otherwise
  // arrive negative.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Only spaces may surround the digits: " 443 " gives 443, while "RPC", "80x", an empty text or a
// value too large for unsigned gives none.
std::optional<unsigned> number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "*", "41324", "80,443", "1000-2000"; keywords such as "RPC" name no plain port.
bool port_listed(std::string_view ports, std::uint16_t port) {
  if (ports.empty() || ports == "*") return true;
  std::size_t start = 0;
  // With "80,443" and port 443, the first item is "80" and start moves to 3; the second item ends
  // at 6 and matches. Had it not matched, start would become 7, past the size, and the loop would
  // end. The bound also keeps substr in range after a trailing comma, where the item is empty and
  // matches nothing.
  while (start <= ports.size()) {
    std::size_t end = ports.find(',', start);
    if (end == std::string_view::npos) end = ports.size();
    const std::string_view item = ports.substr(start, end - start);
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      if (number(item) == port) return true;
    } else {
      auto low = number(item.substr(0, dash));
      auto high = number(item.substr(dash + 1));
      if (low && high && *low <= port && port <= *high) return true;
    }
    start = end + 1;
  }
  return false;
}

// Profiles are bit flags: a rule with profiles 6 covers private (2) and public (4), so 6 & 4 is
// nonzero and it counts on a public network. Program paths are compared without regard to case, as
// Windows treats file names.
bool applies(const FirewallRule& rule, int profile, std::string_view program, std::uint16_t port) {
  return rule.enabled && rule.inbound && (rule.profiles & profile) != 0 &&
         (rule.protocol == kTcp || rule.protocol == kAnyProtocol) && port_listed(rule.local_ports, port) &&
         (rule.application.empty() || lower(rule.application) == lower(program));
}

// These names reach the page through the payload and the log through describe, which reads them
// back out of it, so renaming one changes both.
const char* verdict_name(FirewallVerdict verdict) {
  switch (verdict) {
    case FirewallVerdict::allowed: return "allowed";
    case FirewallVerdict::blocked_by_rule: return "blocked-by-rule";
    case FirewallVerdict::blocks_all: return "blocks-all";
    case FirewallVerdict::not_allowed: return "not-allowed";
    case FirewallVerdict::unknown: break;
  }
  return "unknown";
}

// The profile's name as Windows Security shows it.
const char* profile_title(NetworkCategory category) {
  switch (category) {
    case NetworkCategory::private_network: return "Private network";
    case NetworkCategory::domain: return "Domain network";
    default: return "Public network";
  }
}

}  // namespace

const char* network_category_name(NetworkCategory category) {
  switch (category) {
    case NetworkCategory::public_network: return "public";
    case NetworkCategory::private_network: return "private";
    case NetworkCategory::domain: return "domain";
    case NetworkCategory::unknown: break;
  }
  return "unknown";
}

// Must agree with profile_title, which also treats everything but private and domain as public. If
// they differed, the advice would name another profile than the one the verdict was worked out
// for.
int firewall_profile(NetworkCategory category) {
  switch (category) {
    case NetworkCategory::private_network: return kPrivateProfile;
    case NetworkCategory::domain: return kDomainProfile;
    default: return kPublicProfile;
  }
}

FirewallAnswer firewall_verdict(const FirewallState& state, int profile, std::string_view program,
                                std::uint16_t port) {
  if (!state.enabled) return {FirewallVerdict::allowed, {}};
  if (state.blocks_all_inbound) return {FirewallVerdict::blocks_all, {}};
  // The profile's default decides when no rule applies.
  bool allowed = !state.default_blocks_inbound;
  for (const FirewallRule& rule : state.rules) {
    if (!applies(rule, profile, program, port)) continue;
    // A block rule ends the search, but an allow rule only sets the flag, because a block may
    // still follow. An allow rule for port 41324 followed by a block rule for the program gives
    // blocked_by_rule with the second rule's name.
    if (!rule.allow) return {FirewallVerdict::blocked_by_rule, rule.name};
    allowed = true;
  }
  return {allowed ? FirewallVerdict::allowed : FirewallVerdict::not_allowed, {}};
}

std::vector<std::string> repair_steps(const NetworkCheck& check) {
  std::vector<std::string> steps;
  // This step does not replace the firewall's: a public network with a block rule yields two
  // steps, this one first.
  if (check.category == NetworkCategory::public_network) {
    steps.push_back(
        "Windows treats this network as Public and keeps other devices out. If it is your home or office network, "
        "open the network settings and set its network profile type to Private.");
  }
  const std::string profile = profile_title(check.category);
  switch (check.firewall.verdict) {
    case FirewallVerdict::blocked_by_rule:
      steps.push_back("The Windows Defender Firewall rule \"" + check.firewall.rule +
                      "\" blocks Pellora Sync. Open Windows Defender Firewall with Advanced Security, select Inbound "
                      "Rules, and disable or delete that rule.");
      break;
    case FirewallVerdict::blocks_all:
      steps.push_back("Windows Defender Firewall blocks all incoming connections on this network. In Windows Security "
                      "› Firewall & network protection › " + profile +
                      ", turn off \"Blocks all incoming connections\".");
      break;
    case FirewallVerdict::not_allowed:
      steps.push_back("Windows Defender Firewall does not let Pellora Sync receive connections on this network. In "
                      "Windows Security › Firewall & network protection › Allow an app through firewall, allow "
                      "Pellora Sync on " + profile + "s.");
      break;
    case FirewallVerdict::allowed:
    case FirewallVerdict::unknown:
      break;
  }
  return steps;
}

json::value network_check_payload(const NetworkCheck& check) {
  json::array repairs;
  for (std::string& step : repair_steps(check)) repairs.emplace_back(std::move(step));
  // The keys are the same for every check; "rule" and "settings" are null when they do not apply,
  // while "repairs" is then an empty array.
  return json::object{
      {"address", check.address},
      {"network", network_category_name(check.category)},
      {"firewall", verdict_name(check.firewall.verdict)},
      {"rule", check.firewall.verdict == FirewallVerdict::blocked_by_rule ? json::value(check.firewall.rule)
                                                                          : json::value(nullptr)},
      {"repairs", std::move(repairs)},
      {"settings", check.category == NetworkCategory::public_network ? json::value(kNetworkSettingsUri)
                                                                     : json::value(nullptr)},
  };
}

}  // namespace pellora_sync
