/*
 * Finds the adapter that carries an IPv4 address, looks up the category of its network, and reads
 * the firewall's settings and rules. check_network joins a COM apartment, hands the adapter's GUID
 * to category_of, and turns the category into the profile for firewall_state; the state, this
 * program's path and the port then go to firewall_verdict. A failed adapter lookup leaves the
 * category unknown, and a failed firewall read leaves the verdict unknown. winsock2.h must precede
 * windows.h, which can otherwise bring in the clashing winsock.h.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netfw.h>
#include <netlistmgr.h>
#include <oleauto.h>

#include <cstring>
#include <vector>

#include "app/network_check.hpp"
#include "pellora_common/utf8.hpp"

// Only what the system reports is read here; every decision is in network_check.cpp.

namespace pellora_sync {
namespace {

// Owns one COM reference and releases it on destruction; a copy would release the same reference
// twice, so copying is deleted.
template <class T>
struct ComPtr {
  T* pointer = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (pointer != nullptr) pointer->Release();
  }
  // Hands out the raw slot without releasing what it holds, so it is for an empty ComPtr only. The
  // loops below declare theirs inside the body to get a fresh one each round.
  T** out() { return &pointer; }
  void** out_void() { return reinterpret_cast<void**>(&pointer); }
  T* operator->() const { return pointer; }
  explicit operator bool() const { return pointer != nullptr; }
};

struct OwnedString {
  BSTR text = nullptr;
  // SysFreeString accepts null, so a getter that set nothing needs no special case.
  ~OwnedString() { ::SysFreeString(text); }
};

// The thread may already be in an apartment (or another kind of one): then it stays as it is.
struct ComApartment {
  HRESULT joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComApartment() {
    // S_FALSE, for a thread already in this kind of apartment, is also a success and needs its own
    // CoUninitialize. RPC_E_CHANGED_MODE is a failure and must not be balanced.
    if (SUCCEEDED(joined)) ::CoUninitialize();
  }
};

std::string utf8(const wchar_t* text, std::size_t length) {
  // wchar_t is 16 bits wide on Windows, so the text can be viewed as UTF-16 units.
  return pellora_common::utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string utf8(BSTR text) { return text != nullptr ? utf8(text, ::SysStringLen(text)) : std::string(); }

// Rules name programs as the firewall prompt wrote them, sometimes with %variables%.
std::string expanded(BSTR text) {
  if (text == nullptr) return {};
  // Without a buffer the call returns the size needed, terminating null included: 11 for
  // "C:\app.exe", so the last line drops one to get 10 characters.
  DWORD length = ::ExpandEnvironmentStringsW(text, nullptr, 0);
  if (length == 0) return utf8(text);
  std::vector<wchar_t> buffer(length);
  length = ::ExpandEnvironmentStringsW(text, buffer.data(), length);
  // The environment can change between the two calls; a result larger than the buffer means it was
  // not filled, and the unexpanded text is used instead.
  if (length == 0 || length > buffer.size()) return utf8(text);
  return utf8(buffer.data(), length - 1);
}

std::optional<GUID> adapter_with(const std::string& address) {
  in_addr wanted{};
  if (::inet_pton(AF_INET, address.c_str(), &wanted) != 1) return std::nullopt;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The call writes the size it needs into size when the buffer is too small. Adapters can appear
  // before the next call, so it is tried up to three times.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return std::nullopt;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* socket_address = unicast->Address.lpSockaddr;
      // Both addresses are in network byte order, so they compare without conversion.
      if (socket_address->sa_family != AF_INET ||
          reinterpret_cast<const sockaddr_in*>(socket_address)->sin_addr.s_addr != wanted.s_addr) {
        continue;
      }
      // The adapter's name is its GUID in braces, which the network list names it by.
      std::wstring name(adapter->AdapterName, adapter->AdapterName + std::strlen(adapter->AdapterName));
      GUID id{};
      if (FAILED(::CLSIDFromString(name.c_str(), &id))) return std::nullopt;
      return id;
    }
  }
  return std::nullopt;
}

NetworkCategory category_of(const GUID& adapter) {
  ComPtr<INetworkListManager> manager;
  if (FAILED(::CoCreateInstance(__uuidof(NetworkListManager), nullptr, CLSCTX_ALL, __uuidof(INetworkListManager),
                                manager.out_void()))) {
    return NetworkCategory::unknown;
  }
  ComPtr<IEnumNetworkConnections> connections;
  if (FAILED(manager->GetNetworkConnections(connections.out())) || !connections) return NetworkCategory::unknown;
  for (;;) {
    ComPtr<INetworkConnection> connection;
    ULONG fetched = 0;
    if (connections->Next(1, connection.out(), &fetched) != S_OK || fetched == 0) break;
    GUID id{};
    // A computer can have several connections at once, such as cable and Wi-Fi; only the one on
    // the adapter that holds the address counts.
    if (FAILED(connection->GetAdapterId(&id)) || !IsEqualGUID(id, adapter)) continue;
    ComPtr<INetwork> network;
    NLM_NETWORK_CATEGORY category{};
    if (FAILED(connection->GetNetwork(network.out())) || !network || FAILED(network->GetCategory(&category))) break;
    switch (category) {
      case NLM_NETWORK_CATEGORY_PUBLIC: return NetworkCategory::public_network;
      case NLM_NETWORK_CATEGORY_PRIVATE: return NetworkCategory::private_network;
      case NLM_NETWORK_CATEGORY_DOMAIN_AUTHENTICATED: return NetworkCategory::domain;
    }
    break;
  }
  return NetworkCategory::unknown;
}

std::optional<FirewallRule> rule_of(INetFwRule& rule) {
  FirewallRule read;
  OwnedString name, application, ports;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  NET_FW_RULE_DIRECTION direction{};
  NET_FW_ACTION action{};
  long profiles = 0, protocol = 0;
  // These five values decide whether and how a rule applies, so a rule that fails to give one is
  // left out by the caller.
  if (FAILED(rule.get_Enabled(&enabled)) || FAILED(rule.get_Direction(&direction)) ||
      FAILED(rule.get_Action(&action)) || FAILED(rule.get_Profiles(&profiles)) ||
      FAILED(rule.get_Protocol(&protocol))) {
    return std::nullopt;
  }
  read.enabled = enabled != VARIANT_FALSE;
  read.inbound = direction == NET_FW_RULE_DIR_IN;
  if (!read.enabled || !read.inbound) return read;  // no more calls for rules that cannot matter
  rule.get_Name(&name.text);
  rule.get_ApplicationName(&application.text);
  rule.get_LocalPorts(&ports.text);
  read.name = utf8(name.text);
  read.allow = action == NET_FW_ACTION_ALLOW;
  read.profiles = static_cast<int>(profiles);
  // A null program becomes an empty string, which applies takes as every program; null ports
  // become "*" below, which is any port.
  read.application = expanded(application.text);
  read.protocol = static_cast<int>(protocol);
  read.local_ports = ports.text != nullptr ? utf8(ports.text) : "*";
  return read;
}

std::optional<FirewallState> firewall_state(int profile) {
  ComPtr<INetFwPolicy2> policy;
  if (FAILED(::CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                policy.out_void()))) {
    return std::nullopt;
  }
  // FirewallProfile uses the numbers of NET_FW_PROFILE_TYPE2, so the cast is enough. The getters
  // below take a single profile, not a combination.
  const auto type = static_cast<NET_FW_PROFILE_TYPE2>(profile);
  VARIANT_BOOL enabled = VARIANT_FALSE, blocks_all = VARIANT_FALSE;
  NET_FW_ACTION default_action{};
  if (FAILED(policy->get_FirewallEnabled(type, &enabled)) || FAILED(policy->get_BlockAllInboundTraffic(type, &blocks_all)) ||
      FAILED(policy->get_DefaultInboundAction(type, &default_action))) {
    return std::nullopt;
  }
  // The values follow the field order of FirewallState; swapping two of its bool fields would
  // still compile and mix up their meaning.
  FirewallState state{enabled != VARIANT_FALSE, blocks_all != VARIANT_FALSE, default_action == NET_FW_ACTION_BLOCK, {}};
  ComPtr<INetFwRules> rules;
  ComPtr<IUnknown> listing;
  ComPtr<IEnumVARIANT> items;
  if (FAILED(policy->get_Rules(rules.out())) || !rules || FAILED(rules->get__NewEnum(listing.out())) || !listing ||
      FAILED(listing->QueryInterface(__uuidof(IEnumVARIANT), items.out_void()))) {
    return std::nullopt;  // without the rules there is no verdict
  }
  for (;;) {
    VARIANT item;
    ::VariantInit(&item);
    ULONG fetched = 0;
    if (items->Next(1, &item, &fetched) != S_OK || fetched == 0) break;
    ComPtr<INetFwRule> rule;
    // QueryInterface gives rule a reference of its own, which keeps it valid after VariantClear
    // releases the item's.
    if (item.vt == VT_DISPATCH && item.pdispVal != nullptr) {
      item.pdispVal->QueryInterface(__uuidof(INetFwRule), rule.out_void());
    }
    ::VariantClear(&item);
    if (!rule) continue;
    if (auto read = rule_of(*rule.pointer); read && read->enabled && read->inbound) state.rules.push_back(*read);
  }
  return state;
}

// A path that does not fit is cut and the returned length equals the buffer size, so only a
// smaller length is a whole path. The buffer doubles until then, from 260 to 520 characters and
// on.
std::string this_program() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return utf8(name.data(), length);
    name.resize(name.size() * 2);
  }
}

}  // namespace

std::optional<NetworkCheck> check_network(const std::string& address, std::uint16_t port) {
  // Declared first so that it is left last: the COM pointers live inside the helpers and are
  // released before the apartment goes.
  ComApartment apartment;
  NetworkCheck check{address, NetworkCategory::unknown, {}};
  if (auto adapter = adapter_with(address)) check.category = category_of(*adapter);
  // State and verdict must use the same profile. The rules are read for all profiles, and applies
  // picks those for this one; an unknown category is judged as public.
  if (auto firewall = firewall_state(firewall_profile(check.category))) {
    check.firewall = firewall_verdict(*firewall, firewall_profile(check.category), this_program(), port);
  }
  return check;
}

}  // namespace pellora_sync
