/*
 * Runs the command side of an FTP session: each step sends one line, reads the reply and checks
 * its code against those it accepts. Connect must succeed first, as it stores the time limits that
 * later steps keep to. For a file, OpenData sets up the data connection, Retrieve starts the
 * sending, and EndTransfer reads the closing reply once the data has ended. Replies share one
 * buffer and one reader, so a reply left unread would be taken as the answer to the next command.
 */
#include "service/ftp/ftp_client.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <memory>

#include "platform/deadline.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "platform/socket.h"
#include "service/ftp/ftp_reply.h"

namespace corvane::service {

// The control connection of a session and what has arrived on it but not been read yet.
struct TIdFTP::Session {
  platform::TcpStream control;
  std::string received;  // control bytes not yet read as part of a reply
  ftp::ReplyReader reader;
  std::string last_passive_address;

  // Holds plain pointers, so the budget given to Connect must outlive every later command of the
  // session, up to the next Connect.
  FetchTime time;

  void SendCommand(const std::string& command) { control.SendAll(command + "\r\n"); }

  // One reply, continuation lines included, within timeout as a whole.
  ftp::Reply ReadReply(std::chrono::milliseconds timeout) {
    // One deadline is set before the loop, so a server sending a few bytes at a time cannot renew
    // its wait with each of them.
    const platform::Deadline deadline(time.Within(timeout));
    char buffer[4096];
    for (;;) {
      ftp::Reply reply;
      std::size_t consumed = 0;
      // The buffer is tried before the socket, since one receive may have brought the start, or
      // the whole, of the following reply.
      const ftp::ReplyState state = reader.Take(received, consumed, reply);
      // Erased even when the reply is unfinished: the reader already keeps the lines it consumed
      // and would otherwise add them twice.
      received.erase(0, consumed);
      switch (state) {
        case ftp::ReplyState::kComplete:
          return reply;
        case ftp::ReplyState::kLineTooLong:
          throw EMaxLineLength();
        case ftp::ReplyState::kTooManyLines:
          throw Exception("Reply longer than " + std::to_string(ftp::kMaxReplyLines) + " lines.");
        case ftp::ReplyState::kNeedMore:
          break;
      }
      if (deadline.Passed()) throw EReadTimeout();
      const std::size_t got = control.Receive(buffer, sizeof buffer, deadline.Left());
      if (got == 0) {
        control.Close();
        throw EConnClosedGracefully();
      }
      received.append(buffer, got);
    }
  }
};

namespace {

// The code travels in the exception, which lets the busy-server retry recognise a 421. Nothing is
// closed here; only Connect closes the session on such a failure.
void Expect(const ftp::Reply& reply, std::initializer_list<std::int32_t> accepted) {
  if (std::find(accepted.begin(), accepted.end(), reply.code) == accepted.end()) {
    throw EProtocolError(reply.code, reply.Message());
  }
}

}  // namespace

TIdFTP::TIdFTP(const FtpLimits& limits) : FileClient(limits), session_(std::make_unique<Session>()) {}
// Defined here, where Session is a complete type, because the unique_ptr must be able to delete
// it.
TIdFTP::~TIdFTP() = default;

bool TIdFTP::Connected() const { return session_->control.IsOpen(); }

// Buffered bytes and half-read lines are dropped too, or the next session's greeting would be read
// as their continuation.
void TIdFTP::Disconnect() {
  session_->control.Close();
  session_->received.clear();
  session_->reader.Reset();
}

void TIdFTP::Connect(const FetchTime& time) {
  Disconnect();
  Session& session = *session_;
  session.time = time;
  try {
    session.control.Connect(Host, Port, session.time.Within(Limits.connect));
    Expect(session.ReadReply(Limits.reply), {220});
    session.SendCommand("USER " + Username);
    const ftp::Reply user = session.ReadReply(Limits.reply);
    Expect(user, {230, 331});
    // A 230 to USER means the login is already done, so no password is sent.
    if (user.code == 331) {
      session.SendCommand("PASS " + Password);
      Expect(session.ReadReply(Limits.reply), {230});
    }
    session.SendCommand("TYPE I");
    Expect(session.ReadReply(Limits.reply), {200});
    session.SendCommand("SYST");
    // The answer is not used. Accepting 500 keeps a server that does not know SYST usable.
    Expect(session.ReadReply(Limits.reply), {200, 215, 500});
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TIdFTP::ChangeDir(const std::string& folder) {
  session_->SendCommand("CWD " + folder);
  Expect(session_->ReadReply(Limits.reply), {200, 250});
}

std::int32_t TIdFTP::Size(const std::string& remote_name) {
  session_->SendCommand("SIZE " + remote_name);
  return ftp::SizeFromReply(session_->ReadReply(Limits.reply));
}

bool TIdFTP::Restart(std::int64_t offset) {
  session_->SendCommand("REST " + std::to_string(offset));
  return session_->ReadReply(Limits.reply).code == 350;
}

void TIdFTP::OpenData(platform::TcpStream& data) {
  Session& session = *session_;
  session.SendCommand("PASV");
  const ftp::Reply passive = session.ReadReply(Limits.reply);
  Expect(passive, {227});
  const ftp::PassiveAnswer answer = ftp::ParsePassiveReply(passive);
  // Stored only after parsing succeeds, so a reply with a bad port leaves the earlier address in
  // place.
  session.last_passive_address = answer.address;
  // Only the port is taken from the reply: a server must not be able to aim the data
  // connection at another host.
  data.Connect(session.control.PeerAddress(), answer.port, session.time.Within(Limits.connect));
}

void TIdFTP::Retrieve(const std::string& remote_name) {
  session_->SendCommand("RETR " + remote_name);
  Expect(session_->ReadReply(Limits.reply), {125, 150, 154});
}

void TIdFTP::EndTransfer() {
  Session& session = *session_;
  const ftp::Reply final_reply = session.ReadReply(Limits.reply);
  Expect(final_reply, {225, 226, 250, 426, 450});
  // After 426 or 450 a second reply is due. It is read here so that it does not become the answer
  // to the next command.
  if (final_reply.code == 426 || final_reply.code == 450) {
    Expect(session.ReadReply(Limits.reply), {226, 225});
  }
}

std::string TIdFTP::LastPassiveAddress() const { return session_->last_passive_address; }

}  // namespace corvane::service
