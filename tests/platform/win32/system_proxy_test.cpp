// The user's proxy settings as WinHTTP reads them from the registry, where the internet
// settings dialog writes them (HKCU\...\Internet Settings\Connections,
// DefaultConnectionSettings), read back in the forms of http_proxy and no_proxy.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_proxy.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform {
namespace {

constexpr const char* kConnections = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const char* kValue = "DefaultConnectionSettings";

void AppendDword(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendText(std::vector<std::uint8_t>& bytes, const std::string& text) {
  AppendDword(bytes, static_cast<std::uint32_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// The value as the settings dialog writes it: a version, a counter, the flags (1 direct, 2 a
// named proxy), the proxy list and the bypass list, each a length and its bytes, then the
// auto-config URL, empty here.
std::vector<std::uint8_t> ConnectionSettings(const std::string& proxy, const std::string& bypass) {
  std::vector<std::uint8_t> bytes;
  AppendDword(bytes, 0x46);
  AppendDword(bytes, 1);
  AppendDword(bytes, proxy.empty() ? 1 : 3);
  AppendText(bytes, proxy);
  AppendText(bytes, bypass);
  AppendText(bytes, "");
  for (int i = 0; i < 32; ++i) bytes.push_back(0);
  return bytes;
}

// Sets the user's connection settings for the test and puts back what was there.
class UserConnectionSettings {
 public:
  UserConnectionSettings() {
    RegCreateKeyExA(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    DWORD size = 0;
    if (RegQueryValueExA(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      saved_.emplace(size);
      RegQueryValueExA(key_, kValue, nullptr, nullptr, saved_->data(), &size);
    }
  }
  ~UserConnectionSettings() {
    if (saved_) {
      RegSetValueExA(key_, kValue, 0, REG_BINARY, saved_->data(), static_cast<DWORD>(saved_->size()));
    } else {
      RegDeleteValueA(key_, kValue);
    }
    RegCloseKey(key_);
  }
  UserConnectionSettings(const UserConnectionSettings&) = delete;
  UserConnectionSettings& operator=(const UserConnectionSettings&) = delete;

  void Set(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(RegSetValueExA(key_, kValue, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

 private:
  HKEY key_ = nullptr;
  std::optional<std::vector<std::uint8_t>> saved_;
};

TEST(Win32SystemProxy, ReadsTheUsersInternetSettings) {
  UserConnectionSettings settings;
  const struct {
    const char* proxy;
    const char* bypass;
    std::optional<std::string> http_proxy;
    std::optional<std::string> no_proxy;
  } rows[] = {
      {"proxy.office:3128", "*.corvane.example;<local>", "proxy.office:3128", ".corvane.example"},
      {"http=web.office:8080;https=secure.office:8443", "", "web.office:8080", ""},
      {"", "", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.proxy);
    settings.Set(ConnectionSettings(row.proxy, row.bypass));
    const SystemProxySettings read = ReadSystemProxySettings();
    EXPECT_EQ(read.http_proxy, row.http_proxy);
    EXPECT_FALSE(read.unusable);
    if (row.no_proxy) {
      EXPECT_EQ(read.no_proxy.value_or(""), *row.no_proxy);
    }
  }
}

}  // namespace
}  // namespace corvane::platform
