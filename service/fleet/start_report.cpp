#include "service/fleet/start_report.h"

namespace corvane::service::fleet {

// Each enumeration's texts, in the order of its values.
std::string_view ResultText(StartResult result) {
  static constexpr std::string_view kTexts[] = {"current", "updated", "partial", "failed"};
  return kTexts[static_cast<int>(result)];
}

std::string_view StageText(StartStage stage) {
  static constexpr std::string_view kTexts[] = {"", "service", "library", "product"};
  return kTexts[static_cast<int>(stage)];
}

std::string_view RouteText(FileRoute route) {
  static constexpr std::string_view kTexts[] = {"whole", "patch", "patch-fallback", "resumed"};
  return kTexts[static_cast<int>(route)];
}

std::string PercentEncoded(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string ReportFields(const StartReport& report) {
  std::string routes;
  for (const FileRoute route : report.routes) {
    if (!routes.empty()) routes += ',';
    routes += RouteText(route);
  }
  return "i=" + PercentEncoded(report.install_id) + "&from=" + PercentEncoded(report.from) +
         "&to=" + PercentEncoded(report.to) + "&result=" + std::string(ResultText(report.result)) +
         "&stage=" + std::string(StageText(report.stage)) + "&code=" + PercentEncoded(report.code) +
         "&bytes=" + std::to_string(report.bytes) + "&route=" + PercentEncoded(routes) +
         "&ms=" + std::to_string(report.ms);
}

std::string ReportBody(std::string_view fields, std::uint64_t age_seconds) {
  return std::string(fields) + "&age=" + std::to_string(age_seconds);
}

}  // namespace corvane::service::fleet
