#include "service/ftp/ftp_client.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <memory>

#include "platform/errors.h"
#include "platform/filesystem.h"

namespace corvane::service {

namespace {

void SendCommand(TIdFTP::Session& session, const std::string& command) {
  session.control.SendAll(command + "\r\n");
}

ftp::Reply ReadReply(TIdFTP::Session& session, std::chrono::milliseconds timeout) {
  char buffer[4096];
  for (;;) {
    ftp::Reply reply;
    std::size_t consumed = 0;
    const ftp::ReplyState state = session.reader.Take(session.received, consumed, reply);
    session.received.erase(0, consumed);
    if (state == ftp::ReplyState::kComplete) return reply;
    if (state == ftp::ReplyState::kLineTooLong) throw EMaxLineLength();
    const std::size_t got = session.control.Receive(buffer, sizeof buffer, timeout);
    if (got == 0) {
      session.control.Close();
      throw EConnClosedGracefully();
    }
    session.received.append(buffer, got);
  }
}

void Expect(const ftp::Reply& reply, std::initializer_list<std::int32_t> accepted) {
  if (std::find(accepted.begin(), accepted.end(), reply.code) == accepted.end()) {
    throw EProtocolError(reply.code, reply.Message());
  }
}

}  // namespace

TIdFTP::TIdFTP() : session_(std::make_unique<Session>()) {}
TIdFTP::~TIdFTP() = default;

bool TIdFTP::Connected() const { return session_->control.IsOpen(); }

void TIdFTP::Disconnect() {
  session_->control.Close();
  session_->received.clear();
  session_->reader.Reset();
}

void TIdFTP::Connect() {
  Disconnect();
  Session& session = *session_;
  try {
    session.control.Connect(Host, Port, ConnectTimeout);
    Expect(ReadReply(session, ReadTimeout), {220});
    SendCommand(session, "USER " + Username);
    const ftp::Reply user = ReadReply(session, ReadTimeout);
    Expect(user, {230, 331});
    if (user.code == 331) {
      SendCommand(session, "PASS " + Password);
      Expect(ReadReply(session, ReadTimeout), {230});
    }
    SendCommand(session, "TYPE I");
    Expect(ReadReply(session, ReadTimeout), {200});
    SendCommand(session, "SYST");
    Expect(ReadReply(session, ReadTimeout), {200, 215, 500});
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TIdFTP::ChangeDir(const std::string& folder) {
  SendCommand(*session_, "CWD " + folder);
  Expect(ReadReply(*session_, ReadTimeout), {200, 250});
}

std::int32_t TIdFTP::Size(const std::string& remote_name) {
  SendCommand(*session_, "SIZE " + remote_name);
  return ftp::SizeFromReply(ReadReply(*session_, ReadTimeout));
}

void TIdFTP::Get(const std::string& remote_name, const std::string& staged_path) {
  Session& session = *session_;
  platform::File staged = platform::File::CreateExclusive(staged_path);

  SendCommand(session, "PASV");
  const ftp::Reply passive = ReadReply(session, ReadTimeout);
  Expect(passive, {227});
  const ftp::PassiveAnswer answer = ftp::ParsePassiveReply(passive);
  session.last_passive_address = answer.address;

  // Only the port is taken from the reply: a server must not be able to aim the data
  // connection at another host.
  platform::TcpStream data;
  data.Connect(session.control.PeerAddress(), answer.port, ConnectTimeout);

  SendCommand(session, "RETR " + remote_name);
  Expect(ReadReply(session, ReadTimeout), {125, 150, 154});

  auto block = std::make_unique<char[]>(kFtpReceiveBlock);
  std::size_t filled = 0;
  std::int64_t transferred = 0;
  for (;;) {
    const std::size_t got =
        data.Receive(block.get() + filled, kFtpReceiveBlock - filled, ReadTimeout);
    if (got == 0) break;
    filled += got;
    transferred += static_cast<std::int64_t>(got);
    if (filled == kFtpReceiveBlock) {
      if (OnWork) {
        OnWork(TWorkMode::wmRead, static_cast<std::int32_t>(std::min<std::int64_t>(
                                      transferred, std::numeric_limits<std::int32_t>::max())));
      }
      staged.WriteAll(block.get(), filled);
      filled = 0;
    }
  }
  if (filled > 0) staged.WriteAll(block.get(), filled);
  data.Close();

  const ftp::Reply final_reply = ReadReply(session, ReadTimeout);
  Expect(final_reply, {225, 226, 250, 426, 450});
  if (final_reply.code == 426 || final_reply.code == 450) {
    Expect(ReadReply(session, ReadTimeout), {226, 225});
  }
  if (!staged.Close()) throw EFileError("Cannot close file \"" + staged_path + "\"");
}

std::string TIdFTP::LastPassiveAddress() const { return session_->last_passive_address; }

}  // namespace corvane::service
