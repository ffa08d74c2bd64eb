// The text shown when sharing cannot start on its port, and how the program
// holding the port is picked from the system's TCP table.
#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "server/port_owner.hpp"
#include "server/start_failure.hpp"

namespace pellora_sync_server {
namespace {

using boost::asio::ip::make_address_v4;
using boost::asio::ip::tcp;

// The owner matters only when the port is in use: with PortProblem::other a known process 4242 is
// left out of the text. For a port in use the suffix falls back step by step, from name and
// process id, to the id alone when the name is empty, to "another program" when no owner was
// found.
TEST(StartFailure, TheStandardSentenceWithWhatIsKnownOfThePort) {
  struct Case {
    PortProblem problem;
    std::optional<PortOwner> owner;
    std::string text;
  };
  const std::string sentence = "Could not start local sharing on 192.168.1.20:41324";
  const std::vector<Case> cases = {
      {PortProblem::other, std::nullopt, sentence},
      {PortProblem::other, PortOwner{4242, "pellora-sync.exe"}, sentence},
      {PortProblem::in_use, PortOwner{4242, "pellora-sync.exe"}, sentence + " (port in use by pellora-sync.exe, process 4242)"},
      {PortProblem::in_use, PortOwner{4242, ""}, sentence + " (port in use by process 4242)"},
      {PortProblem::in_use, std::nullopt, sentence + " (port in use by another program)"},
      {PortProblem::reserved, std::nullopt, sentence + " (port reserved by Windows)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_failure_text("192.168.1.20:41324", c.problem, c.owner), c.text);
  }
}

// A refused bind is read differently by platform: code 10013 on Windows maps to reserved, while
// access_denied elsewhere stays other, so the message does not blame Windows there.
TEST(StartFailure, BindErrorsNameTheirProblem) {
  struct Case {
    boost::system::error_code error;
    PortProblem problem;
  };
  const std::vector<Case> cases = {
      {boost::asio::error::address_in_use, PortProblem::in_use},
      {boost::asio::error::network_unreachable, PortProblem::other},
#ifdef _WIN32
      // WSAEADDRINUSE, WSAEACCES (a port in an excluded range), WSAEADDRNOTAVAIL
      {{10048, boost::system::system_category()}, PortProblem::in_use},
      {{10013, boost::system::system_category()}, PortProblem::reserved},
      {{10049, boost::system::system_category()}, PortProblem::other},
#else
      // Below 1024 without the right to bind there: nothing Windows reserved.
      {boost::asio::error::access_denied, PortProblem::other},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(port_problem(c.error), c.problem) << c.error.message();
  }
}

TEST(PortOwner, AListenerIsNamedBeforeAConnectionAndTimeWaitRowsBelongToNobody) {
  const auto here = make_address_v4("192.168.1.20");
  const auto any = make_address_v4("0.0.0.0");
  const auto other = make_address_v4("192.168.1.30");
  const tcp::endpoint wanted(here, 41324);
  struct Case {
    const char* name;
    std::vector<TcpTableRow> rows;
    std::optional<std::uint32_t> owner;
  };
  // Each row gives address, port, whether it listens, and process id. With {here, 41324, false, 9}
  // ahead of {any, 41324, true, 7} the answer is 7, so the first matching row cannot simply be
  // returned.
  const std::vector<Case> cases = {
      {"nothing on the port", {{here, 80, true, 7}, {here, 41325, true, 8}}, std::nullopt},
      {"a listener on the address", {{here, 41324, true, 7}}, 7},
      {"a listener on every address", {{any, 41324, true, 7}}, 7},
      {"a listener on another address", {{other, 41324, true, 7}}, std::nullopt},
      {"a connection accepted on the port", {{here, 41324, false, 9}}, 9},
      {"the listener before a connection", {{here, 41324, false, 9}, {any, 41324, true, 7}}, 7},
      {"TIME_WAIT only", {{here, 41324, false, 0}}, std::nullopt},
      {"a connection from another address", {{other, 41324, false, 9}}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(owning_process(c.rows, wanted), c.owner) << c.name;
  }
}

}  // namespace
}  // namespace pellora_sync_server
