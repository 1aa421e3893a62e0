// A loopback server that plays a fixed script against the client under test and records what
// the client sent: FTP command lines or whole HTTP requests, in order.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

struct Step {
  enum Kind {
    kAccept,       // accept the next control connection
    kSend,         // send text on the control connection; {pasv}, {hi}, {lo} name the data port
    kReadLine,     // read one command line and record it
    kReadRequest,  // read one HTTP request head and record it
    kReadBody,     // read the body of the request just read (its Content-Length) and record it
    kListenData,   // open the data listener (before the 227 reply that names it)
    kAcceptData,   // accept the data connection
    kSendData,     // send bytes on the data connection
    kCloseData,
    kResetData,    // abort the data connection with a reset
    kClose,        // close the control connection
    kResetControl, // abort the control connection with a reset
    kStall,        // wait milliseconds, answering nothing
    kCheckClosed,  // record "<closed>" if the client closes within milliseconds, else "<open>"
    kDrip,         // send text on the control connection every milliseconds, until the client
                   // closes it; trouble when the client is still there after the step limit
    kDripData,     // the same on the data connection
  };
  Kind kind;
  std::string text;
  int milliseconds = 0;
};

inline Step Accept() { return {Step::kAccept, {}}; }
inline Step Send(std::string text) { return {Step::kSend, std::move(text)}; }
inline Step Reply(std::string line) { return {Step::kSend, std::move(line) + "\r\n"}; }
inline Step ReadLine() { return {Step::kReadLine, {}}; }
inline Step ReadRequest() { return {Step::kReadRequest, {}}; }
inline Step ReadBody() { return {Step::kReadBody, {}}; }
inline Step ListenData() { return {Step::kListenData, {}}; }
inline Step AcceptData() { return {Step::kAcceptData, {}}; }
inline Step SendData(std::string bytes) { return {Step::kSendData, std::move(bytes)}; }
inline Step CloseData() { return {Step::kCloseData, {}}; }
inline Step ResetData() { return {Step::kResetData, {}}; }
inline Step Close() { return {Step::kClose, {}}; }
inline Step ResetControl() { return {Step::kResetControl, {}}; }
inline Step Stall(int milliseconds) { return {Step::kStall, {}, milliseconds}; }
inline Step CheckClosed(int milliseconds) { return {Step::kCheckClosed, {}, milliseconds}; }
inline Step Drip(std::string text, int milliseconds) { return {Step::kDrip, std::move(text), milliseconds}; }
inline Step DripData(std::string bytes, int milliseconds) {
  return {Step::kDripData, std::move(bytes), milliseconds};
}

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<Step> script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t Port() const { return port_; }

  // Waits for the script to end. After its last step the server keeps reading command lines
  // until the client closes the control connection, so commands the script did not expect
  // are recorded too.
  void Join();
  // What the client sent. Call after Join.
  const std::vector<std::string>& Received() const { return received_; }
  // Problems of the server itself (a step that timed out), empty when the script ran.
  const std::string& Trouble() const { return trouble_; }

 private:
  void Run();

  std::vector<Step> script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::string> received_;
  std::string trouble_;
};

// A loopback port that a server listened on and has closed: a connection to it is refused.
inline std::uint16_t ClosedLoopbackPort() {
  const ScriptedServer gone({});
  return gone.Port();
}

// Bytes 0, 1, 2, ... 255, 0, ... of the given length, so a shifted or repeated block shows.
std::string PatternBytes(std::size_t length, unsigned seed = 0);

}  // namespace corvane::testing
