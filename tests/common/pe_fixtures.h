// The PE fixtures (tests/platform/pe_version/fixtures, built into CORVANE_PE_FIXTURE_DIR): small
// executables with version resources, read by the PE reader's, the version text's and the
// publishing tool's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/test_files.h"

namespace corvane::testing {

inline std::string PeFixture(const std::string& name) {
  return std::string(CORVANE_PE_FIXTURE_DIR) + "/" + name + ".exe";
}

inline std::vector<std::uint8_t> PeFixtureBytes(const std::string& name) {
  const std::string bytes = ReadWhole(PeFixture(name));
  EXPECT_FALSE(bytes.empty()) << "fixture " << name << " was not built";
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace corvane::testing
