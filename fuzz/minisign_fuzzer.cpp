// Reads arbitrary bytes as a minisign signature file, a public key, a trusted comment and base64
// text, and checks what every accepted input must keep: a signature file rebuilt from its
// parts reads back the same, base64 reads back through its encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/signature/minisign_format.h"

namespace {

namespace minisign = corvane::service::minisign;

void Require(bool condition) {
  if (!condition) std::abort();
}

template <typename Bytes>
std::string Base64(const Bytes& bytes) {
  return minisign::EncodeBase64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void CheckSignatureFile(std::string_view input) {
  const std::optional<minisign::Signature> signature = minisign::ParseSignatureFile(input);
  if (!signature) return;
  Require(input.size() <= minisign::kSignatureFileLimit);
  Require(signature->trusted_comment.size() <= minisign::kTrustedCommentLimit);
  Require(signature->trusted_comment.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  std::string blob = signature->algorithm == minisign::SignatureAlgorithm::kPrehashed ? "ED" : "Ed";
  blob.append(signature->key_id.begin(), signature->key_id.end());
  blob.append(signature->signature.begin(), signature->signature.end());
  const std::string rebuilt = "untrusted comment: x\n" + Base64(blob) + "\ntrusted comment: " +
                              signature->trusted_comment + "\n" + Base64(signature->global_signature) + "\n";
  const std::optional<minisign::Signature> again = minisign::ParseSignatureFile(rebuilt);
  Require(again && again->key_id == signature->key_id && again->signature == signature->signature &&
          again->trusted_comment == signature->trusted_comment &&
          again->global_signature == signature->global_signature && again->algorithm == signature->algorithm);
  (void)minisign::ParseTrustedComment(signature->trusted_comment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exact-size copy: any read past the end is a heap overflow the sanitizer sees.
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckSignatureFile(input);

  if (const auto key = minisign::ParsePublicKey(input)) {
    std::string blob = "Ed";
    blob.append(key->key_id.begin(), key->key_id.end());
    blob.append(key->key.begin(), key->key.end());
    Require(Base64(blob) == input);
    const std::size_t key_id_digits = minisign::KeyIdText(key->key_id).size();
    Require(key_id_digits >= 1 && key_id_digits <= 16);
  }

  if (const auto comment = minisign::ParseTrustedComment(input)) {
    Require(!comment->file_name.empty());
    Require(comment->file_name.find_first_of(" \t") == std::string::npos);
    Require(input.find("file:" + comment->file_name) != std::string::npos);
  }

  if (const auto bytes = minisign::DecodeBase64(input)) {
    Require(Base64(*bytes) == input);
  }
  return 0;
}
