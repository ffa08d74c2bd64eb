#pragma once
// An HTTPS update server on loopback whose authority the updater trusts, alone,
// for the length of one test.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "https_test_server.hpp"
#include "pellora_update/network_settings.hpp"
#include "pellora_update/updater.hpp"
#include "test_support.hpp"

namespace pellora_update::testing {

class UpdaterOverHttps : public ::testing::Test {
 protected:
  void SetUp() override { trust_only_for_tests(certificates.ca_file); }
  void TearDown() override { trust_only_for_tests(std::nullopt); }

  static UpdaterConfig config_for(std::vector<std::string> endpoints,
                                  UpdateTarget target = {"linux", "x86_64", std::nullopt}) {
    return {std::move(endpoints), "", "3.11.0", std::move(target)};
  }

  TempDir dir;
  TestCertificates certificates = make_test_certificates(dir.path());
};

}  // namespace pellora_update::testing
