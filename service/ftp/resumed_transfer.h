// Going on from staged bytes (CORVANE_RESUME_TRANSFERS), chosen when a launcher is linked:
// resumed_transfer_present.cpp keeps a record beside each staged file (resume_record.h) and
// sends REST, resumed_transfer_absent.cpp fetches every file whole and carries neither. Each
// launcher links the one its setting names (corvane_add_launcher); the tests of the fetch and
// of the app link the present one.
#pragma once

#include <cstdint>
#include <string>

#include "components/progress_bar.h"
#include "service/ftp/ftp_client.h"

namespace corvane::service {

// Clears staged_path before its fetch. resuming: the staged file and its record stay while
// they are the launcher's own (platform::FileOwner::kLauncher), anything else at either name
// is removed itself; otherwise the staged file is deleted (a link at its name, not what it
// names).
void ClearStagedBeforeFetch(const std::string& staged_path, bool resuming);

// In a session that stands at RETR of remote_name, whose SIZE gave size: goes on from the bytes
// in staged_path when the record beside it names release and size and the staged file is
// shorter (REST with the staged length, then RETR appending from there on 350, the progress bar
// starting at the staged length), else fetches whole; with nothing to go on from, no REST is
// sent. The record is written before the transfer and removed once it has ended well. True
// when the transfer went on from staged bytes.
bool GetGoingOnFromStaged(TIdFTP& ftp, components::TProgressBar& progress, const std::string& remote_name,
                          const std::string& staged_path, const std::string& release, std::int32_t size);

// What a fetch over HTTP goes on from: the staged bytes' length and the validator (ETag or
// Last-Modified) they came with. A length of 0 fetches whole.
struct StagedPart {
  std::uint64_t length = 0;
  std::string validator;
};

// The staged bytes in staged_path a fetch over HTTP may go on from: they and their record are
// the launcher's own, the record names release and a validator, and the staged file is shorter
// than the length recorded. The record is the FTP fetch's, its release followed by a NUL and
// the validator (a release text holds no NUL), its size the file's length. In a launcher
// without resumed transfers: never any.
StagedPart ResumableOverHttp(const std::string& staged_path, const std::string& release);

// Writes that record beside staged_path, in place of any. In a launcher without resumed
// transfers: nothing.
void RecordForHttp(const std::string& staged_path, const std::string& release, const std::string& validator,
                   std::uint64_t length);

}  // namespace corvane::service
