// The one fetch of an update file: whichever source brings it (file_source.h), the file's
// body goes through one transfer loop into its staged file, within the data limits, with the
// progress bar following it, going on from staged bytes where the resumed-transfer seam allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/progress_bar.h"
#include "service/fetch/file_limits.h"
#include "service/fetch/file_source.h"
#include "service/fetch/staged_sink.h"
#include "service/fetch/transfer_watch.h"

namespace corvane::service {

// A file client's settings, which the window (or a test) gives each source.
struct FileClient {
  explicit FileClient(const FileLimits& limits) : Limits(limits) {}

  // The bounds given to the constructor. The data's bounds each fail the transfer with
  // "Read Timeout".
  FileLimits Limits;
  // The most data one file may hold; more fails the transfer.
  std::int64_t LargestFile = kLargestFile;
  // OnWork(mode, bytes of the file so far), after each complete 32768-byte block.
  WorkHandler OnWork;
};

// What one fetch of an update file is given besides the file's names.
struct FileFetch {
  // The session's time: the update phase's budget and the data time the file has left.
  FetchTime time = {};
  // Set in a build that resumes transfers (CORVANE_RESUME_TRANSFERS): what the staged bytes
  // must belong to for the fetch to go on from them.
  std::optional<std::string> resume_release = std::nullopt;
  // The most this route may bring, below the client's LargestFile: a patch's is the delta cap.
  std::int64_t largest = kLargestFile;
  // A route that may not bring more than it declared (a patch): a declared size over largest
  // is refused before the body moves, and data past the declared size fails the transfer.
  bool held_to_declared_size = false;
};

// Fetches remote_name from source into staged_path, with client's limits and progress:
//   1. Asks the source, offering the staged bytes of fetch.resume_release that the record
//      beside staged_path names (resumed_transfer.h); staged bytes the source drops are deleted
//      with their record and it is asked once more without them. Staged bytes that are the
//      whole file already end the fetch there (true).
//   2. Sets progress's minimum and position to 0; a file the source holds not raises
//      EInvalidOperation "TProgressBar property out of range", as a maximum of -1 would. A
//      declared size over the cap (the route's largest, the client's LargestFile) that frames
//      the body, or on a route held to its declared size, fails here (RaiseLongerThan).
//   3. Sets the maximum to the declared size (0 when none), the position to the staged bytes
//      gone on from; with fetch.resume_release, records the release, size and validator
//      beside a file fetched from its start, before its body.
//   4. Stages the body (StagedSink): created before the source starts the body; within the
//      data limits (TransferWatch); ended by its framing or by the peer's close, which must
//      leave it whole (EConnClosedGracefully otherwise); then the source ends its exchange, the
//      file is closed and its record removed.
// A failure leaves staged what StagedSink::Keep keeps: the whole blocks that arrived, and with
// fetch.resume_release every byte that did, with the record, for a later start.
// True when the staged bytes were kept (gone on from, or whole already).
bool FetchFile(FileSource& source, FileClient& client, components::TProgressBar& progress,
               const std::string& remote_name, const std::string& staged_path, const FileFetch& fetch);

}  // namespace corvane::service
