#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <string>
#include <string_view>
#include <vector>

#include "pellora_common/utf8.hpp"
#include "server/port_owner.hpp"

namespace pellora_sync_server {
namespace {

// The IPv4 TCP table of `kind` with each row's process. The table grows between
// the size query and the read when connections come and go, hence the loop.
std::vector<TcpTableRow> tcp_table(TCP_TABLE_CLASS kind) {
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD result = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                         kind, 0);
    if (result == ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(size);
      continue;
    }
    if (result != NO_ERROR || buffer.empty()) break;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    std::vector<TcpTableRow> rows;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      rows.push_back({boost::asio::ip::address_v4(::ntohl(row.dwLocalAddr)),
                      ::ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwState == MIB_TCP_STATE_LISTEN,
                      row.dwOwningPid});
    }
    return rows;
  }
  return {};
}

// The executable's file name, or "" when the process cannot be asked (another
// user's, or already gone).
std::string process_name(DWORD process_id) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return "";
  std::wstring image(32768, L'\0');
  DWORD length = static_cast<DWORD>(image.size());
  BOOL read = ::QueryFullProcessImageNameW(process, 0, image.data(), &length);
  ::CloseHandle(process);
  if (!read) return "";
  std::wstring_view path(image.data(), length);
  std::wstring_view name = path.substr(path.find_last_of(L"\\/") + 1);
  return pellora_common::utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
}

}  // namespace

std::optional<PortOwner> port_owner(const boost::asio::ip::tcp::endpoint& endpoint) {
  if (!endpoint.address().is_v4()) return std::nullopt;
  // The listeners alone first: finding each row's process is slow in some
  // implementations (Wine), and a holder is nearly always a listener.
  std::optional<std::uint32_t> process = owning_process(tcp_table(TCP_TABLE_OWNER_PID_LISTENER), endpoint);
  if (!process) process = owning_process(tcp_table(TCP_TABLE_OWNER_PID_ALL), endpoint);
  if (!process) return std::nullopt;
  return PortOwner{*process, process_name(*process)};
}

}  // namespace pellora_sync_server
