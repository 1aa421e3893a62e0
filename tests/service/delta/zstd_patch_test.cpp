// Delta patches as Debian's stock zstd makes them (`zstd --patch-from`, default level and long
// mode), applied with the installed copy as prefix; and every way a patch can be wrong: cut
// short, made for another copy, past the caps, not a frame, bytes after the frame.
#include "service/delta/zstd_patch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/common/test_files.h"

namespace corvane::service {
namespace {

using corvane::testing::ReadWhole;
using corvane::testing::TempFolder;

std::string FixturePath(std::string_view name) {
  return std::string(CORVANE_PATCH_FIXTURE_DIR) + "/" + std::string(name);
}
std::string Fixture(std::string_view name) { return ReadWhole(FixturePath(name)); }

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr PatchLimits kRoomy{8 * kMiB, 8 * kMiB};

// A frame header and nothing after it: magic number, descriptor, window descriptor, then the
// content size when the descriptor says so.
std::string FrameHeader(std::uint8_t descriptor, std::uint8_t window, const std::string& content_size = {}) {
  return std::string("\x28\xb5\x2f\xfd", 4) + static_cast<char>(descriptor) + static_cast<char>(window) +
         content_size;
}

TEST(PatchName, CrcInEightLowercaseHexDigits) {
  EXPECT_EQ(PatchName("corvane.exe", 0x0a1b2c3d), "corvane.exe.0a1b2c3d.zst");
  EXPECT_EQ(PatchName("libmySQL.dll", 0), "libmySQL.dll.00000000.zst");
  EXPECT_EQ(PatchName("corvane.exe", 0xFFFFFFFF), "corvane.exe.ffffffff.zst");
}

struct ApplyRow {
  const char* name;
  std::string reference;
  std::string patch;
  PatchLimits limits;
  PatchResult expected;
};

void PrintTo(const ApplyRow& row, std::ostream* out) { *out << row.name; }

class ApplyPatchTable : public ::testing::TestWithParam<ApplyRow> {};

TEST_P(ApplyPatchTable, GivesTheExpectedResult) {
  const ApplyRow& row = GetParam();
  std::string out = "untouched";
  const PatchResult result = ApplyPatch(row.reference, row.patch, row.limits, out);
  EXPECT_EQ(result, row.expected) << PatchResultText(result);
  if (row.expected == PatchResult::kApplied) {
    EXPECT_TRUE(out == Fixture("new.bin")) << "result of " << out.size() << " bytes differs";
  } else {
    EXPECT_EQ(out, "untouched");
  }
}

std::vector<ApplyRow> ApplyRows() {
  const std::string old_copy = Fixture("old.bin");
  const std::string new_copy = Fixture("new.bin");
  const std::string plain = Fixture("plain.zst");
  const std::uint64_t new_size = new_copy.size();
  // 2^27 window, no content size; then a 1 KiB window declaring 256 MiB of content.
  const std::string wide_window = FrameHeader(0x00, 17 << 3);
  const std::string huge_content = FrameHeader(0x80, 0x00, std::string("\x00\x00\x00\x10", 4));
  return {
      {"StockDefaultLevel", old_copy, plain, kRoomy, PatchResult::kApplied},
      {"StockLongModeLevel19", old_copy, Fixture("long.zst"), kRoomy, PatchResult::kApplied},
      {"StockWithoutContentSize", old_copy, Fixture("no-size.zst"), kRoomy, PatchResult::kApplied},
      {"NoReferenceNeeded", "", Fixture("no-reference.zst"), kRoomy, PatchResult::kApplied},
      {"ContentExactlyAtTheCap", old_copy, plain, {8 * kMiB, new_size}, PatchResult::kApplied},
      {"DeclaredContentPastTheCap", old_copy, plain, {8 * kMiB, new_size - 1}, PatchResult::kOverCap},
      {"UndeclaredContentRunsPastTheCap", old_copy, Fixture("no-size.zst"), {8 * kMiB, new_size - 1},
       PatchResult::kOverCap},
      {"WindowPastTheCap", old_copy, wide_window, kRoomy, PatchResult::kOverCap},
      {"DeclaredContentOf256MiB", old_copy, huge_content, kRoomy, PatchResult::kOverCap},
      {"ReferencePastTheWindowCap", old_copy, plain, {old_copy.size() - 1, 8 * kMiB},
       PatchResult::kReferenceUnreadable},
      {"MadeForAReferenceNotGiven", "", plain, kRoomy, PatchResult::kCorrupt},
      {"EmptyPatch", old_copy, "", kRoomy, PatchResult::kNotAPatch},
      {"Text", old_copy, "not a patch at all, just text", kRoomy, PatchResult::kNotAPatch},
      {"GzipFile", old_copy, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), kRoomy,
       PatchResult::kNotAPatch},
      {"SkippableFrame", old_copy, std::string("\x50\x2a\x4d\x18\x00\x00\x00\x00", 8) + plain, kRoomy,
       PatchResult::kNotAPatch},
      {"TrailingByte", old_copy, plain + "x", kRoomy, PatchResult::kCorrupt},
      {"SecondFrame", old_copy, plain + Fixture("no-reference.zst"), kRoomy, PatchResult::kCorrupt},
      {"FrameHeaderCutShort", old_copy, plain.substr(0, 5), kRoomy, PatchResult::kCorrupt},
  };
}

INSTANTIATE_TEST_SUITE_P(Rows, ApplyPatchTable, ::testing::ValuesIn(ApplyRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every proper prefix of a patch, the frame header's too: never applied.
TEST(ApplyPatchCutShort, NoPrefixOfAPatchApplies) {
  const std::string old_copy = Fixture("old.bin");
  for (const char* name : {"plain.zst", "long.zst", "no-size.zst"}) {
    const std::string patch = Fixture(name);
    for (std::size_t length = 0; length < patch.size(); ++length) {
      std::string out;
      const PatchResult result = ApplyPatch(old_copy, std::string_view(patch).substr(0, length), kRoomy, out);
      ASSERT_NE(result, PatchResult::kApplied) << name << " cut to " << length << " bytes";
    }
  }
}

// A patch made for another copy decodes to something, or fails, but never to the new release;
// the CRC-32 check after it is what tells. It must not crash.
TEST(ApplyPatchOtherReference, NeverGivesTheNewRelease) {
  const std::string other = Fixture("other.bin");
  const std::string new_copy = Fixture("new.bin");
  for (const char* name : {"plain.zst", "long.zst", "no-size.zst"}) {
    std::string out;
    const PatchResult result = ApplyPatch(other, Fixture(name), kRoomy, out);
    EXPECT_TRUE(result == PatchResult::kCorrupt || (result == PatchResult::kApplied && out != new_copy))
        << name << ": " << PatchResultText(result);
  }
}

// Each byte of the patch flipped in turn: the frame's checksum or its structure gives it away.
TEST(ApplyPatchDamaged, NoFlippedByteGivesAWrongResult) {
  const std::string old_copy = Fixture("old.bin");
  const std::string new_copy = Fixture("new.bin");
  const std::string patch = Fixture("long.zst");
  for (std::size_t at = 0; at < patch.size(); ++at) {
    std::string damaged = patch;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    std::string out;
    if (ApplyPatch(old_copy, damaged, kRoomy, out) == PatchResult::kApplied) {
      ASSERT_EQ(out, new_copy) << "byte " << at << " flipped gave a wrong result";
    }
  }
}

class ApplyPatchFileTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  std::string result_ = folder_ / "corvane.exe.new";
};

TEST_F(ApplyPatchFileTest, WritesTheNewRelease) {
  ASSERT_EQ(ApplyPatchFile(FixturePath("old.bin"), FixturePath("long.zst"), result_, kRoomy), PatchResult::kApplied);
  EXPECT_TRUE(ReadWhole(result_) == Fixture("new.bin"));
}

TEST_F(ApplyPatchFileTest, ReplacesAnEarlierResult) {
  folder_.Write("corvane.exe.new", std::string(300000, 'e'));
  ASSERT_EQ(ApplyPatchFile(FixturePath("old.bin"), FixturePath("plain.zst"), result_, kRoomy), PatchResult::kApplied);
  EXPECT_TRUE(ReadWhole(result_) == Fixture("new.bin"));
}

struct FileFailureRow {
  const char* name;
  std::string reference;  // file names: in the fixtures, or "" for one missing
  std::string patch;
  std::string patch_bytes;  // when set, the patch is written with these bytes
  PatchLimits limits;
  PatchResult expected;
};

void PrintTo(const FileFailureRow& row, std::ostream* out) { *out << row.name; }

class ApplyPatchFileFailures : public ::testing::TestWithParam<FileFailureRow> {};

// Whatever goes wrong, no result is left behind, not even the one an earlier attempt left.
TEST_P(ApplyPatchFileFailures, LeavesNoResult) {
  const FileFailureRow& row = GetParam();
  TempFolder folder;
  const std::string result = folder / "corvane.exe.new";
  folder.Write("corvane.exe.new", "an earlier attempt");
  const std::string reference = row.reference.empty() ? folder / "missing.bin" : FixturePath(row.reference);
  const std::string patch = row.patch_bytes.empty()
                                ? (row.patch.empty() ? folder / "missing.zst" : FixturePath(row.patch))
                                : folder.Write("patch.zst", row.patch_bytes);
  EXPECT_EQ(ApplyPatchFile(reference, patch, result, row.limits), row.expected);
  EXPECT_FALSE(std::filesystem::exists(result));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ApplyPatchFileFailures,
    ::testing::ValuesIn(std::vector<FileFailureRow>{
        {"ReferenceMissing", "", "plain.zst", "", kRoomy, PatchResult::kReferenceUnreadable},
        {"ReferencePastTheWindowCap", "old.bin", "plain.zst", "", {64 * 1024, 8 * kMiB},
         PatchResult::kReferenceUnreadable},
        {"PatchMissing", "old.bin", "", "", kRoomy, PatchResult::kPatchUnreadable},
        {"OtherReference", "other.bin", "plain.zst", "", kRoomy, PatchResult::kCorrupt},
        {"ContentPastTheCap", "old.bin", "no-size.zst", "", {8 * kMiB, 90000}, PatchResult::kOverCap},
        {"NotAPatch", "old.bin", "", "plain text", kRoomy, PatchResult::kNotAPatch},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Neither the reference nor the patch is read through a link at its name, whatever it names.
TEST(ApplyPatchFileLinks, NeitherIsReadThroughALink) {
  TempFolder folder;
  std::error_code unsupported;
  const auto link = [&](const std::string& target, const std::string& name) {
    if (!unsupported) std::filesystem::create_symlink(target, folder / name, unsupported);
    return folder / name;
  };
  const std::string reference_link = link(FixturePath("old.bin"), "old-link.bin");
  const std::string patch_link = link(FixturePath("plain.zst"), "plain-link.zst");
  // Wine takes the call and makes nothing.
  if (unsupported || !std::filesystem::is_symlink(reference_link)) GTEST_SKIP() << "no symbolic links made here";
  const std::string result = folder / "corvane.exe.new";
  EXPECT_EQ(ApplyPatchFile(reference_link, FixturePath("plain.zst"), result, kRoomy),
            PatchResult::kReferenceUnreadable);
  EXPECT_EQ(ApplyPatchFile(FixturePath("old.bin"), patch_link, result, kRoomy), PatchResult::kPatchUnreadable);
  EXPECT_FALSE(std::filesystem::exists(result));
}

TEST(ApplyPatchFileWrite, FolderMissingIsAWriteFailure) {
  TempFolder folder;
  const std::string result = folder / "no-such-folder/corvane.exe.new";
  EXPECT_EQ(ApplyPatchFile(FixturePath("old.bin"), FixturePath("plain.zst"), result, kRoomy),
            PatchResult::kWriteFailed);
  EXPECT_FALSE(std::filesystem::exists(result));
}

}  // namespace
}  // namespace corvane::service
