#include "service/fetch/file_fetch.h"

#include <algorithm>

#include "platform/errors.h"

namespace corvane::service {

namespace {

// The answer to remote_name, asked once more without the staged bytes offered when the source
// drops them (deleted with their record).
FileAnswer AskDroppingStaleBytes(FileSource& source, const std::string& remote_name, const std::string& staged_path,
                                 StagedPart& staged, const FetchTime& time) {
  FileAnswer answer = source.Ask(remote_name, staged, time);
  if (answer.kind == FileAnswer::Kind::kDropStaged && staged.length > 0) {
    platform::DeleteIfExists(staged_path);
    ClearRecord(staged_path);
    staged = {};
    answer = source.Ask(remote_name, staged, time);
  }
  if (answer.kind == FileAnswer::Kind::kDropStaged) throw Exception("The source dropped staged bytes it was not offered");
  return answer;
}

// The body, through one loop, into sink. Raises when it fails in any way.
void ReceiveBody(FileSource& source, FileClient& client, StagedSink& sink, const FetchTime& time) {
  source.StartBody(time);
  TransferWatch watch(client.Limits.Data(), time);
  bool ended = false;
  for (;;) {
    const BodyPiece piece = source.Receive(sink.Room(), sink.RoomSize(), watch.NextWait());
    if (piece.delivered > 0) sink.Commit(piece.delivered);
    if (piece.ended) {
      ended = true;
      break;
    }
    if (piece.arrived == 0) break;
    watch.Arrived(piece.arrived);
  }
  watch.Settle();
  if (!ended && !source.WholeAtClose()) throw EConnClosedGracefully();
  // The data is whole: it is all staged before the source ends its exchange, which may still
  // fail (FTP's final reply).
  sink.Flush();
  source.EndBody();
}

}  // namespace

bool FetchFile(FileSource& source, FileClient& client, components::TProgressBar& progress,
               const std::string& remote_name, const std::string& staged_path, const FileFetch& fetch) {
  StagedPart staged = fetch.resume_release ? ResumableStaged(staged_path, *fetch.resume_release) : StagedPart{};
  const FileAnswer answer = AskDroppingStaleBytes(source, remote_name, staged_path, staged, fetch.time);
  if (answer.kind == FileAnswer::Kind::kStagedWhole) return true;

  progress.SetMin(0);
  progress.SetPosition(0);
  if (answer.kind == FileAnswer::Kind::kAbsent) throw EInvalidOperation("TProgressBar property out of range");
  std::int64_t largest = std::min(client.LargestFile, fetch.largest);
  if (answer.size && *answer.size > largest && (answer.size_frames_body || fetch.held_to_declared_size)) {
    RaiseLongerThan(largest);
  }
  if (answer.size && fetch.held_to_declared_size) largest = *answer.size;
  progress.SetMax(answer.size ? ProgressCount(*answer.size) : 0);
  if (answer.resumed_at > 0) progress.SetPosition(ProgressCount(static_cast<std::int64_t>(answer.resumed_at)));
  if (fetch.resume_release && answer.resumed_at == 0) {
    ClearRecord(staged_path);
    // Written before the body, so that what arrives of it can be gone on from at a later start.
    if (answer.recordable && answer.size) RecordStaged(staged_path, {*fetch.resume_release, *answer.size, answer.validator});
  }

  StagedSink sink(staged_path, answer.resumed_at, largest, client.OnWork, fetch.resume_release.has_value());
  try {
    ReceiveBody(source, client, sink, fetch.time);
    sink.Finish();
  } catch (...) {
    source.DropBody();
    sink.Keep();
    throw;
  }
  if (fetch.resume_release) ClearRecord(staged_path);
  return answer.resumed_at > 0;
}

}  // namespace corvane::service
