/*
 * Runs check_for_update against HTTPS servers on the loopback address and checks its three
 * outcomes: a failure, a success without an offer and a success with one. Typically a test starts
 * a server with a fixed reply, puts its URL into the settings through config_for, makes the call,
 * and then compares the result, the captured log lines and the requests the server recorded. The
 * updater reports itself as 3.11.0, so the versions in the manifests are chosen around that one.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "updater_fixture.hpp"

namespace pellora_update {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::AllOf;
using ::testing::AnyOf;
using testing::CannedResponse;
using testing::HttpsTestServer;
using testing::UpdaterOverHttps;

// The lambda copies status and body, because the server calls it later from its own thread, when
// the arguments of serve are gone.
HttpsTestServer::Handler serve(unsigned status, std::string body) {
  return [=](const testing::ReceivedRequest&) { return CannedResponse{status, body}; };
}

using CheckForUpdate = UpdaterOverHttps;

TEST_F(CheckForUpdate, NoContentMeansNoUpdate) {
  testing::LogCapture log;
  HttpsTestServer server(certificates, serve(204, ""));
  auto result = check_for_update(config_for({server.url("/sync/update.json")}));
  ASSERT_TRUE(result) << result.error().message;
  // Two levels are checked: the result itself is true when the check worked, and the optional
  // inside it is empty when there is nothing to install.
  EXPECT_FALSE(result.value());
  EXPECT_THAT(log.lines(), Contains("debug update endpoint returned 204 No Content"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/sync/update.json");
  EXPECT_EQ(server.requests()[0].accept, "application/json");
  EXPECT_EQ(server.requests()[0].user_agent, "pellora-sync-updater/3.11.0");
}

TEST_F(CheckForUpdate, SameOrOlderVersionMeansNoUpdate) {
  // With 3.11.0 running, 3.10.9 is older, 3.11.0-rc.1 is a pre-release and so sorts below 3.11.0,
  // and +rebuild is build metadata, which must not make a version newer.
  for (const char* version : {"3.11.0", "3.10.9", "3.11.0-rc.1", "3.11.0+rebuild"}) {
    // The platforms object is empty, so a success here also shows that a version that is not newer
    // ends the check before a missing platform can become an error.
    HttpsTestServer server(certificates,
                           serve(200, std::string(R"({"version":")") + version + R"(","platforms":{}})"));
    auto result = check_for_update(config_for({server.url("/sync/update.json")}));
    ASSERT_TRUE(result) << version << ": " << result.error().message;
    EXPECT_FALSE(result.value()) << version;
  }
}

TEST_F(CheckForUpdate, NewerVersionWithOnlyTheFallbackKeyIsOffered) {
  const std::string manifest =
      R"({"version":"3.12.0","notes":"Faster sync","pub_date":"2026-12-01T09:30:00Z",)"
      R"("platforms":{"windows-x86_64":{"url":"https://127.0.0.1/s.exe","signature":"c2ln"}}})";
  testing::LogCapture log;
  HttpsTestServer server(certificates, serve(200, manifest));
  auto result = check_for_update(config_for({server.url("/sync/update.json")}, {"windows", "x86_64", "nsis"}));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(result.value());
  const UpdateOffer& offer = *result.value();
  EXPECT_EQ(offer.asset.url, "https://127.0.0.1/s.exe");
  EXPECT_EQ(offer.asset.signature, "c2ln");
  // ElementsAre accepts exactly these lines in this order: the key with the bundle type is tried
  // first, then the one without it, which is the only key in the manifest.
  EXPECT_THAT(log.lines(), ElementsAre("debug Searching for updater target 'windows-x86_64-nsis' in release data",
                                       "debug Searching for updater target 'windows-x86_64' in release data"));
  boost::json::value expected = {{"rid", 7},
                                 {"currentVersion", "3.11.0"},
                                 {"version", "3.12.0"},
                                 {"date", "2026-12-01T09:30:00Z"},
                                 {"body", "Faster sync"},
                                 {"rawJson", boost::json::parse(manifest)}};
  // Comparing the serialized text makes the order of the members count as well as their values.
  EXPECT_EQ(boost::json::serialize(offer_json(offer, 7)), boost::json::serialize(expected));
}

TEST_F(CheckForUpdate, PlaceholdersAreFilledIn) {
  HttpsTestServer server(certificates, serve(204, ""));
  // The third placeholder is percent-encoded, as a URL parser may leave it; all three must be
  // replaced before the request is sent. A 204 is enough, since only the requested path matters.
  ASSERT_TRUE(check_for_update(config_for({server.url("/{{target}}/{{arch}}/%7B%7Bcurrent_version%7D%7D")})));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/linux/x86_64/3.11.0");
}

// One server reply and the failure it must lead to. The name becomes part of the test's name, so
// it has to be unique and made of letters and digits.
struct FailureCase {
  const char* name;
  unsigned status;
  const char* body;
  const char* message;
  const char* log_line;  // empty when nothing is logged at error level
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase; without it a parameter would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// UpdaterOverHttps is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CheckFailure : public UpdaterOverHttps, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CheckFailure, FailsWithTheComponentsText) {
  testing::LogCapture log;
  HttpsTestServer server(certificates, serve(GetParam().status, GetParam().body));
  auto result = check_for_update(config_for({server.url("/sync/update.json")}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, GetParam().message);
  // An empty log_line skips the check; it does not assert that the log is free of errors.
  if (*GetParam().log_line) {
    EXPECT_THAT(log.lines(), Contains(GetParam().log_line));
  }
}

// A readable manifest that lacks a field or platform gets a message of its own, while a bad date
// or status gets the general message and leaves the reason in the log. NoUrl lacks the signature
// too, which fixes that the url is reported first. NotFound has a readable body with a newer
// version, so its log line shows that the status decides before the body.
INSTANTIATE_TEST_SUITE_P(
    Answers, CheckFailure,
    ::testing::Values(
        FailureCase{"NoUrl", 200, R"({"version":"3.12.0"})", "the `url` field was not set on the updater response", ""},
        FailureCase{"NoSignature", 200, R"({"version":"3.12.0","url":"https://127.0.0.1/a"})",
                    "the `signature` field was not set on the updater response", ""},
        FailureCase{"MissingPlatform", 200,
                    R"({"version":"3.12.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
                    "the platform `linux-x86_64` was not found in the response `platforms` object", ""},
        FailureCase{"PubDateNotRfc3339", 200, R"({"version":"3.12.0","pub_date":"yesterday","url":"u","signature":"s"})",
                    "Could not fetch a valid release JSON from the remote",
                    "error failed to deserialize update response: `pub_date` is not a valid RFC 3339 date-time: "
                    "yesterday"},
        FailureCase{"ServerError", 500, "oops", "Could not fetch a valid release JSON from the remote",
                    "error update endpoint did not respond with a successful status code"},
        FailureCase{"NotFound", 404, R"({"version":"3.12.0"})", "Could not fetch a valid release JSON from the remote",
                    "error update endpoint did not respond with a successful status code"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckForUpdate, MovesOnToTheNextEndpoint) {
  HttpsTestServer broken(certificates, serve(503, ""));
  HttpsTestServer working(certificates,
                          serve(200, R"({"version":"3.12.0","url":"https://127.0.0.1/a","signature":"s"})"));
  auto result = check_for_update(
      config_for({broken.url("/sync/update.json"), working.url("/sync/update.json")}));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(result.value());
  EXPECT_EQ(result.value()->version, "3.12.0");
  // One request means the failing endpoint was really asked, and was not tried again before the
  // next one.
  EXPECT_EQ(broken.requests().size(), 1u);
}

TEST_F(CheckForUpdate, SettingsWithoutASecureEndpointFail) {
  auto none = check_for_update(config_for({}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Updater does not have any endpoints set.");

  HttpsTestServer server(certificates, serve(204, ""));
  std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/sync/update.json";
  auto refused = check_for_update(config_for({plain}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CheckForUpdate, UntrustedOrMismatchedCertificatesAreRefused) {
  HttpsTestServer server(certificates, serve(204, ""));
  // The second authority gets a folder of its own, so the fixture's certificate files stay as they
  // are.
  testing::TestCertificates other = testing::make_test_certificates(dir.path(), "other");
  struct Case {
    const char* name;
    std::string url;
    std::filesystem::path trusted;
  };
  const Case cases[] = {
      // The certificate names 127.0.0.1 only, so the name "localhost" does not match it.
      {"host name mismatch", "https://localhost:" + std::to_string(server.port()) + "/sync/update.json",
       certificates.ca_file},
      {"unknown authority", server.url("/sync/update.json"), other.ca_file},
  };
  for (const Case& c : cases) {
    // Set anew for each case: the first trusts the right authority and can fail on the host name
    // alone, the second has the right host name and can fail on the authority alone.
    trust_only_for_tests(c.trusted);
    testing::LogCapture log;
    auto result = check_for_update(config_for({c.url}));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, "Could not fetch a valid release JSON from the remote") << c.name;
    // The detail comes from the platform's TLS library, so either wording is accepted.
    EXPECT_THAT(log.lines(), Contains(AllOf(HasSubstr("error failed to check for updates: "),
                                            AnyOf(HasSubstr("SSL"), HasSubstr("schannel")))))
        << c.name;
  }
  // The server records a request only after the handshake and a complete read, so an empty list
  // means that it read none from either connection.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace pellora_update
