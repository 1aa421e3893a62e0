// Signing release files with the publisher's minisign secret key, with libsodium, in minisign's
// own format: what `minisign -S` writes, and what `minisign -V` and the launcher's check
// (service/signature/update_signature.h) take.
//
// A secret key file, as `minisign -G` writes it, is two lines: an untrusted comment and the
// base64 of 158 bytes: the signature algorithm "Ed", the key derivation "Sc" (scrypt, the
// key sealed by a password) or two zero bytes (no password, `minisign -G -W`), the checksum
// algorithm "B2", the derivation's salt (32 bytes) and its two limits (8 bytes each), then the
// key id (8 bytes), the Ed25519 secret key (64 bytes: the seed and the public key) and a
// checksum (32 bytes). Only keys without a password are read: nothing here ever asks for one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "service/signature/minisign_format.h"

namespace corvane::publish {

class MinisignSecretKey {
 public:
  MinisignSecretKey() = default;
  ~MinisignSecretKey();
  MinisignSecretKey(const MinisignSecretKey&) = delete;
  MinisignSecretKey& operator=(const MinisignSecretKey&) = delete;

  // Reads the key file at path; the reason when it holds no key this can sign with (a key
  // sealed by a password among them). The reason never quotes the key.
  std::optional<std::string> Read(const std::string& path);

  // The public key's base64 text, as the second line of minisign.pub gives it.
  std::string PublicKeyText() const;

  // Writes signature_path: the prehashed ("ED") signature of the file at file_path, with the
  // trusted comment "timestamp:<timestamp><TAB>file:<file_name><TAB>hashed", as minisign
  // writes it by default. The reason when it cannot; signature_path is then not left behind.
  std::optional<std::string> SignFile(const std::string& file_path, const std::string& file_name,
                                      std::uint64_t timestamp, const std::string& signature_path) const;

 private:
  service::minisign::KeyId key_id_{};
  std::array<std::uint8_t, 64> secret_{};
};

}  // namespace corvane::publish
