#pragma once
// An HTTPS update server on loopback whose authority the updater trusts through
// SSL_CERT_FILE for the length of one test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "https_test_server.hpp"
#include "pellora_update/updater.hpp"
#include "test_support.hpp"

namespace pellora_update::testing {

class UpdaterOverHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* previous = std::getenv("SSL_CERT_FILE")) previous_ca_file_ = previous;
    set_environment("SSL_CERT_FILE", certificates.ca_file.string());
  }
  void TearDown() override { set_environment("SSL_CERT_FILE", previous_ca_file_); }

  static UpdaterConfig config_for(std::vector<std::string> endpoints,
                                  UpdateTarget target = {"linux", "x86_64", std::nullopt}) {
    return {std::move(endpoints), "", "3.11.0", std::move(target)};
  }

  TempDir dir;
  TestCertificates certificates = make_test_certificates(dir.path());

 private:
  std::optional<std::string> previous_ca_file_;
};

}  // namespace pellora_update::testing
