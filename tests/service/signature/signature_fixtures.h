// The signature fixtures made by make_signature_fixtures.sh with the real minisign at build
// time: two key pairs, a product, a library and their signatures.
#pragma once

#include <string>
#include <string_view>

#include "tests/common/test_files.h"

namespace corvane::testing {

inline std::string SignatureFixture(std::string_view name) {
  return std::string(CORVANE_SIGNATURE_FIXTURE_DIR) + "/" + std::string(name);
}

inline std::string LineOf(const std::string& text, int index) {
  std::size_t begin = 0;
  for (int i = 0; i < index && begin != std::string::npos; ++i) {
    begin = text.find('\n', begin);
    if (begin != std::string::npos) ++begin;
  }
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find('\n', begin) - begin);
}

// The base64 second line of a public key file, as a build takes it.
inline std::string FixturePublicKey(std::string_view name = "key.pub") {
  return LineOf(ReadWhole(SignatureFixture(name)), 1);
}

}  // namespace corvane::testing
