// ReplaceFileW's documented failures, each leaving the names as the
// documentation says it does: the output's name must hold the old content
// or the new, and the result must say which.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win32/replace_calls.h"
#include "unit/test_support.h"

namespace kelmora {
namespace {

using platform::FileSave;
using platform::SaveResult;
using platform::SaveStep;
using test::Bytes;

struct Script {
  DWORD replaceError = ERROR_SUCCESS;  // ERROR_SUCCESS: the real ReplaceFileW
  bool backupMoveFails = false;
  bool newFileMoveFails = false;
};
Script script;

// The names ReplaceFileW was given last.
std::wstring backupName;
std::wstring replacementName;

BOOL WINAPI ScriptedReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                            LPVOID exclude, LPVOID reserved) {
  backupName = backup != nullptr ? backup : L"";
  replacementName = replacement;
  if (script.replaceError == ERROR_SUCCESS) {
    return ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
  }
  // Documented for this one only: the old file has gone to the backup's
  // name, the new one is still under its own.
  if (script.replaceError == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    MoveFileExW(replaced, backup, 0);
  }
  SetLastError(script.replaceError);
  return FALSE;
}

BOOL WINAPI ScriptedMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  const bool fails = from == backupName ? script.backupMoveFails : script.newFileMoveFails;
  if (fails) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}

class ScriptedCalls {
 public:
  explicit ScriptedCalls(const Script& wanted) {
    script = wanted;
    before_ = platform::win32::SetReplaceCalls({.replace = ScriptedReplace, .move = ScriptedMove});
  }
  ~ScriptedCalls() { platform::win32::SetReplaceCalls(before_); }
  ScriptedCalls(const ScriptedCalls&) = delete;
  ScriptedCalls& operator=(const ScriptedCalls&) = delete;

 private:
  platform::win32::ReplaceCalls before_;
};

SaveResult Save(const std::filesystem::path& path, const Bytes& content) {
  FileSave save;
  const SaveResult begun = save.Begin(test::TextOf(path));
  if (begun.failedStep != SaveStep::None) return begun;
  return save.Commit(content.data(), content.size());
}

std::vector<std::filesystem::path> Entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    entries.push_back(entry.path());
  }
  return entries;
}

enum class Afterwards { Old, New, OldInBackupOnly };

struct Failure {
  const char* label;
  Script script;
  SaveStep step;
  DWORD code;
  Afterwards holds;
};

TEST(ReplaceFailureTest, OutputNameHoldsOldOrNewContent) {
  constexpr DWORD kMoved2 = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
  const Failure failures[] = {
      {"replaced file not removed",
       {.replaceError = ERROR_UNABLE_TO_REMOVE_REPLACED},
       SaveStep::Create,
       ERROR_UNABLE_TO_REMOVE_REPLACED,
       Afterwards::Old},
      {"replacement not renamed",
       {.replaceError = ERROR_UNABLE_TO_MOVE_REPLACEMENT},
       SaveStep::Create,
       ERROR_UNABLE_TO_MOVE_REPLACEMENT,
       Afterwards::Old},
      {"any other error",
       {.replaceError = ERROR_INVALID_PARAMETER},
       SaveStep::Create,
       ERROR_INVALID_PARAMETER,
       Afterwards::Old},
      {"replacement not moved, old file moved back",
       {.replaceError = kMoved2},
       SaveStep::Create,
       kMoved2,
       Afterwards::Old},
      {"replacement not moved, old file stuck",
       {.replaceError = kMoved2, .backupMoveFails = true},
       SaveStep::None,
       ERROR_SUCCESS,
       Afterwards::New},
      {"replacement not moved, neither file moves",
       {.replaceError = kMoved2, .backupMoveFails = true, .newFileMoveFails = true},
       SaveStep::Create,
       kMoved2,
       Afterwards::OldInBackupOnly},
  };
  const Bytes old = test::BytesOf("old output, still good\n");
  const Bytes fresh = test::RandomBytes(70'001, 11);
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.label);
    test::TempDir dir;
    const std::filesystem::path output = dir.WriteFile("out.zlib", old);
    {
      const ScriptedCalls calls(failure.script);
      const SaveResult result = Save(output, fresh);
      EXPECT_EQ(failure.step, result.failedStep);
      EXPECT_EQ(static_cast<int>(failure.code), result.errorCode);
    }
    const std::vector<std::filesystem::path> entries = Entries(dir.Path());
    ASSERT_EQ(1u, entries.size()) << "the new file or a backup stayed";
    if (failure.holds == Afterwards::OldInBackupOnly) {
      EXPECT_FALSE(std::filesystem::exists(output));
      EXPECT_EQ(old, test::ReadWholeFile(entries[0]));
    } else {
      EXPECT_EQ(failure.holds == Afterwards::Old ? old : fresh, test::ReadWholeFile(output));
    }
  }
}

// A backup name makes the failures above recoverable; new names each time
// keep another user from making them in advance.
TEST(ReplaceFailureTest, ReplaceUsesFreshNamesBesideTheOutputAndLeavesNoneBehind) {
  test::TempDir dir;
  const std::filesystem::path output = dir.WriteFile("out.zlib", test::BytesOf("old\n"));
  std::vector<std::wstring> names;
  const Bytes second = test::RandomBytes(5'000, 12);
  for (const Bytes& content : {test::RandomBytes(5'000, 11), second}) {
    const ScriptedCalls calls({});
    ASSERT_EQ(SaveStep::None, Save(output, content).failedStep);
    for (const std::wstring& name : {backupName, replacementName}) {
      ASSERT_FALSE(name.empty());
      // The save takes the output's final path, "\\?\" and all, which
      // std::filesystem does not take apart.
      const std::wstring plain = name.starts_with(L"\\\\?\\") ? name.substr(4) : name;
      EXPECT_TRUE(
          std::filesystem::equivalent(dir.Path(), std::filesystem::path(plain).parent_path()));
      names.push_back(name);
    }
  }
  EXPECT_NE(names[0], names[2]);
  EXPECT_NE(names[1], names[3]);
  EXPECT_EQ(second, test::ReadWholeFile(output));
  EXPECT_EQ(std::vector<std::filesystem::path>{output}, Entries(dir.Path()));
}

}  // namespace
}  // namespace kelmora
