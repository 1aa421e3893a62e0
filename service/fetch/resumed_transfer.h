// Going on from staged bytes (CORVANE_RESUME_TRANSFERS), chosen when a launcher is linked:
// resumed_transfer_present.cpp keeps a record beside each staged file (resume_record.h) and
// offers its source the staged bytes it may go on from; resumed_transfer_absent.cpp offers
// none, fetches every file whole and carries neither. Each launcher links the one its setting
// names (corvane_add_launcher); the tests of the fetch and of the app link the present one.
// Whichever source brings the file (file_source.h), this is where its staged bytes are judged.
#pragma once

#include <cstdint>
#include <string>

#include "service/fetch/resume_record.h"

namespace corvane::service {

// Clears staged_path before its fetch. In a launcher that resumes transfers the staged file and
// its record stay while they are the launcher's own (platform::FileOwner::kLauncher), anything
// else at either name is removed itself; otherwise the staged file is deleted (a link at its
// name, not what it names).
void ClearStagedBeforeFetch(const std::string& staged_path);

// Staged bytes a fetch may go on from, as the record beside them tells.
struct StagedPart {
  std::uint64_t length = 0;  // 0: nothing to go on from; the fetch is whole
  // The whole file's size the source declared when the bytes arrived, and its validator.
  std::int64_t size = 0;
  std::string validator;
};

// The staged bytes in staged_path that a fetch may go on from: they and their record are the
// launcher's own, the record names release, and the staged file is shorter than the size
// recorded. Whether the source still gives that file is the source's to judge. In a launcher
// without resumed transfers: never any.
StagedPart ResumableStaged(const std::string& staged_path, const std::string& release);

// Writes record beside staged_path, in place of any, before the bytes it names arrive. In a
// launcher without resumed transfers: nothing.
void RecordStaged(const std::string& staged_path, const ResumeRecord& record);

// Removes the record beside staged_path, once its bytes are whole or no longer named by it.
void ClearRecord(const std::string& staged_path);

}  // namespace corvane::service
