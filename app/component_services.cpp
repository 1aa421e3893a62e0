/*
 * Forwards the phases' service calls to functions of the service and support code, handing them
 * the clients and progress bar. Those are held by reference and must outlive this object; results
 * and exceptions pass through unchanged.
 */
#include "app/component_services.h"

#include "support/CRC.h"
#include "support/FuncoesAPI.h"

namespace corvane::app {

std::string ComponentUpdateServices::FetchServiceReply(const std::string& target) {
  return service::FetchServiceReply(http_, target);
}

void ComponentUpdateServices::FetchUpdateFile(const std::string& remote_name, const std::string& staged_path) {
  service::FetchUpdateFile(ftp_, progress_, ftp_deployment_, remote_name, staged_path);
}

bool ComponentUpdateServices::FileCRC32(const std::string& path, std::uint32_t& checksum) {
  return support::FileCRC32(path, checksum);
}

std::string ComponentUpdateServices::GetFileVersionText(const std::string& path) {
  return support::GetFileVersionText(path);
}

}  // namespace corvane::app
