/*
 * Serves one update file per FTP session, driven by FetchFile through the FileSource calls. Ask
 * must come first: it logs in, settles whether staged bytes are kept and remembers the name that
 * StartBody retrieves. Receive then drains the data connection until EndBody ends the session.
 */
#include "service/ftp/update_fetch.h"

#include "service/ftp/password_setting.h"
#include "service/ftp/update_server_connect.h"

namespace corvane::service {

namespace {

constexpr const char* kFtpUserName = "corvane";
constexpr const char* kUpdatesFolder = "updates";

}  // namespace

FileAnswer FtpFileSource::Ask(const std::string& remote_name, const StagedPart& staged, const FetchTime& time) {
  remote_name_ = remote_name;
  // An earlier fetch that failed may have left its control connection open; the new login needs a
  // fresh one.
  if (ftp_.Connected()) ftp_.Disconnect();
  ftp_.Username = kFtpUserName;
  ftp_.Password = ReadFtpPassword(deployment_.settings_file);
  ftp_.Host = deployment_.host;
  ftp_.Port = deployment_.port;
  ConnectToUpdateServer(ftp_, deployment_.busy_server_retry, time);
  ftp_.ChangeDir(kUpdatesFolder);
  const std::int32_t size = ftp_.Size(remote_name);
  if (size < 0) return {.kind = FileAnswer::Kind::kAbsent};
  FileAnswer answer{.size = size, .recordable = true};
  // Nothing to go on from: no REST, so the exchange is the same as a whole fetch's.
  if (staged.length > 0 && staged.size == size && staged.length < static_cast<std::uint64_t>(size) &&
      ftp_.Restart(static_cast<std::int64_t>(staged.length))) {
    // Set only once the server has accepted REST; otherwise the answer describes a whole fetch.
    answer.resumed_at = staged.length;
  }
  return answer;
}

void FtpFileSource::StartBody(const FetchTime&) {
  ftp_.OpenData(data_);
  ftp_.Retrieve(remote_name_);
}

BodyPiece FtpFileSource::Receive(char* room, std::size_t capacity, std::chrono::milliseconds wait) {
  const std::size_t got = data_.Receive(room, capacity, wait);
  // An FTP body has no framing, so every byte received is a byte of the file.
  return {.arrived = got, .delivered = got};
}

void FtpFileSource::EndBody() {
  // Our end of the data connection is closed before the final reply is awaited on the control
  // connection.
  data_.Close();
  ftp_.EndTransfer();
  ftp_.Disconnect();
}

bool FetchUpdateFile(TIdFTP& ftp, components::TProgressBar& progress, const FtpDeployment& deployment,
                     const std::string& remote_name, const std::string& staged_path, const FileFetch& fetch) {
  FtpFileSource source(ftp, deployment);
  return FetchFile(source, ftp, progress, remote_name, staged_path, fetch);
}

}  // namespace corvane::service
