// The save's policy (FileSave) over the scripted system, with the facts that
// each system reports: every route it takes, and every step of the system's
// failing in turn on each of them. Whatever fails, the output holds its old
// content or the new, or the failure names a backup that holds the old; no
// failure is lost, and the stand-in sees no step taken out of order.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_save_system.h"
#include "platform/files.h"
#include "tests/fault/scripted_platform.h"

namespace kelmora {
namespace {

using platform::ExistingPath;
using platform::FileSave;
using platform::NodeKind;
using platform::OutputFacts;
using platform::SaveResult;
using platform::SaveRoute;
using platform::SaveStep;

const Text kPath = u"out.zlib";
const std::string kOld = "the old content, longer than the new one";
const std::string kPlanted = "made by another program";
const std::vector<std::string> kPieces = {"new ", "content", ", last"};

// What a system reports, as its error codes tell it.
struct SystemFacts {
  const char* name;
  int folderRefusal;  // a folder that takes no new file from this user
  int nameTaken;
  int failure;         // any other failure: a full disk
  int restoreFailure;  // a second one, while the backup is put back
  bool posix;          // file systems in memory, descriptor names, owners
};
const SystemFacts kPosix{"POSIX", 13, 17, 28, 5, true};
const SystemFacts kWindows{"Windows", 5, 80, 112, 1117, false};

OutputFacts Facts(NodeKind kind, std::uint32_t links = 1) {
  OutputFacts facts;
  facts.kind = kind;
  facts.links = links;
  return facts;
}

OutputFacts OpenDescriptor(bool cutFirst) {
  OutputFacts facts = Facts(NodeKind::Regular);
  facts.openDescriptor = true;
  facts.cutFirst = cutFirst;
  return facts;
}

// Where the output path stands and what its folders allow.
struct Situation {
  const char* name = "";
  bool exists = false;
  OutputFacts facts;
  SaveRoute route = SaveRoute::Replace;  // the one the policy must take
  ExistingPath existing = ExistingPath::Replace;
  bool carriesMetadata = true;
  bool folderTakesNewFile = true;
  bool temporaryFolderLasts = true;
  bool posixOnly = false;
  int plantAtWrite = 0;
  SaveStep fails = SaveStep::None;  // even with no fault
};

const Situation kSituations[] = {
    {.name = "fresh name",
     .exists = false,
     .facts = Facts(NodeKind::Missing),
     .route = SaveRoute::Replace},
    {.name = "file with one name",
     .exists = true,
     .facts = Facts(NodeKind::Regular),
     .route = SaveRoute::Replace},
    {.name = "file with two names",
     .exists = true,
     .facts = Facts(NodeKind::Regular, 2),
     .route = SaveRoute::InPlace},
    {.name = "folder takes no new file",
     .exists = true,
     .facts = Facts(NodeKind::Regular),
     .route = SaveRoute::InPlace,
     .folderTakesNewFile = false},
    {.name = "another user's file",
     .exists = true,
     .facts = Facts(NodeKind::Regular),
     .route = SaveRoute::InPlace,
     .carriesMetadata = false,
     .posixOnly = true},
    {.name = "no backup place that lasts",
     .exists = true,
     .facts = Facts(NodeKind::Regular, 2),
     .route = SaveRoute::InPlace,
     .folderTakesNewFile = false,
     .temporaryFolderLasts = false,
     .posixOnly = true,
     .fails = SaveStep::BackupPlace},
    {.name = "device",
     .exists = true,
     .facts = Facts(NodeKind::Device),
     .route = SaveRoute::Direct},
    {.name = "stream",
     .exists = true,
     .facts = Facts(NodeKind::Stream),
     .route = SaveRoute::Direct},
    {.name = "another process's file by its descriptor",
     .exists = true,
     .facts = OpenDescriptor(true),
     .route = SaveRoute::Direct,
     .posixOnly = true},
    {.name = "this process's descriptor",
     .exists = true,
     .facts = OpenDescriptor(false),
     .route = SaveRoute::Direct,
     .posixOnly = true},
    {.name = "free name kept",
     .exists = false,
     .facts = Facts(NodeKind::Missing),
     .route = SaveRoute::Replace,
     .existing = ExistingPath::Keep},
    {.name = "name taken meanwhile",
     .exists = false,
     .facts = Facts(NodeKind::Missing),
     .route = SaveRoute::Replace,
     .existing = ExistingPath::Keep,
     .plantAtWrite = 1,
     .fails = SaveStep::Exists},
};

scripted::Script& script() {
  return scripted::Current();
}

void Prepare(const SystemFacts& system, const Situation& situation) {
  script() = scripted::Script{};
  script().folderRefusalCode = system.folderRefusal;
  script().nameTakenCode = system.nameTaken;
  script().outputFacts = situation.facts;
  script().carriesMetadata = situation.carriesMetadata;
  script().folderTakesNewFile = situation.folderTakesNewFile;
  script().temporaryFolderLasts = situation.temporaryFolderLasts;
  script().plantAtWrite = situation.plantAtWrite;
  script().planted = kPlanted;
  if (situation.exists) script().saved[kPath] = kOld;
}

SaveResult Save(ExistingPath existing) {
  FileSave save;
  if (SaveResult begun = save.Begin(kPath, existing); begun.failedStep != SaveStep::None) {
    return begun;
  }
  for (std::size_t i = 0; i + 1 < kPieces.size(); ++i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kPieces[i].data());
    if (SaveResult written = save.Write(bytes, kPieces[i].size());
        written.failedStep != SaveStep::None) {
      return written;
    }
  }
  script().committing = true;
  const std::string& last = kPieces.back();
  return save.Commit(reinterpret_cast<const std::uint8_t*>(last.data()), last.size());
}

bool Took(const std::string& step) {
  return std::find(script().saveCalls.begin(), script().saveCalls.end(), step) !=
         script().saveCalls.end();
}

SaveRoute RouteTaken() {
  if (Took("create backup")) return SaveRoute::InPlace;
  if (Took("replace") || Took("rename new file") || Took("write new file")) {
    return SaveRoute::Replace;
  }
  return SaveRoute::Direct;
}

std::string NewContent() {
  std::string content;
  for (const std::string& piece : kPieces) content += piece;
  return content;
}

// What the output path holds, "<none>" where nothing is.
std::string OutputNow() {
  const auto found = script().saved.find(kPath);
  return found == script().saved.end() ? "<none>" : found->second;
}

// What a failed save must leave at the output: what was there, or what
// another program put there meanwhile.
std::string Untouched(const Situation& situation) {
  const bool planted = std::find(script().events.begin(), script().events.end(),
                                 "planted out.zlib") != script().events.end();
  if (planted) return kPlanted;
  return situation.exists ? kOld : "<none>";
}

// A direct output is written where it stands, once the whole content is
// there: a failure from its first change on may leave anything there, as
// it would for a stream at any time.
bool OutputMayBeAnything(const Situation& situation, const std::string& failedStep) {
  if (situation.route != SaveRoute::Direct) return false;
  if (situation.facts.kind == NodeKind::Stream) return true;
  return failedStep == "truncate" || failedStep == "copy spool" || failedStep == "write output" ||
         failedStep == "close output";
}

// A device, or a descriptor that another part of the program writes to too:
// the content goes where it stands, and nothing is cut.
bool WrittenWhereItStands(const Situation& situation) {
  return situation.route == SaveRoute::Direct && situation.facts.kind != NodeKind::Stream &&
         !situation.facts.cutFirst;
}

void CheckOutcome(const SystemFacts& system, const Situation& situation, const SaveResult& result,
                  const std::string& failedStep) {
  EXPECT_EQ(script().violations, std::vector<std::string>{});
  // Only the backup's removal, after the output is whole or put back, may
  // fail unseen: what it leaves is named by the next save over the output.
  const bool leftoverAllowed = failedStep == "remove backup";
  if (result.failedStep == SaveStep::None) {
    EXPECT_TRUE(failedStep.empty() || leftoverAllowed) << "a failure went unseen";
    if (WrittenWhereItStands(situation)) {
      EXPECT_EQ(OutputNow().substr(0, NewContent().size()), NewContent());
    } else {
      EXPECT_EQ(OutputNow(), NewContent());
    }
    if (!leftoverAllowed) {
      EXPECT_TRUE(script().backups.empty());
    }
    return;
  }
  if (!failedStep.empty() && situation.fails == SaveStep::None) {
    EXPECT_EQ(result.errorCode, system.failure) << "the first failure is the one reported";
  }
  if (result.failedStep == SaveStep::Write && !result.backupPath.empty()) {
    // The output may be anything; the backup that the line names is whole.
    EXPECT_EQ(result.failedStep, SaveStep::Write);
    ASSERT_EQ(script().backups.count(kPath), 1u);
    EXPECT_EQ(script().backups[kPath], kOld);
    return;
  }
  if (!OutputMayBeAnything(situation, failedStep)) {
    EXPECT_EQ(OutputNow(), Untouched(situation));
  }
  if (!leftoverAllowed) {
    EXPECT_TRUE(script().backups.empty()) << "a backup left unnamed";
  }
}

class SavePolicy : public ::testing::TestWithParam<SystemFacts> {};

TEST_P(SavePolicy, EveryRouteWithEveryStepFailing) {
  const SystemFacts& system = GetParam();
  for (const Situation& situation : kSituations) {
    if (situation.posixOnly && !system.posix) continue;
    SCOPED_TRACE(situation.name);
    Prepare(system, situation);
    const SaveResult clean = Save(situation.existing);
    EXPECT_EQ(clean.failedStep, situation.fails);
    EXPECT_EQ(RouteTaken(), situation.route);
    CheckOutcome(system, situation, clean, "");
    const std::vector<std::string> calls = script().saveCalls;
    ASSERT_FALSE(calls.empty());

    // Each step failing alone; then each failing while putting the old
    // content back fails as well.
    for (const bool restoreFails : {false, true}) {
      for (std::size_t call = 1; call <= calls.size(); ++call) {
        const std::string& step = calls[call - 1];
        SCOPED_TRACE(std::string(restoreFails ? "restore fails, " : "") + "failing step " +
                     std::to_string(call) + ": " + step);
        Prepare(system, situation);
        script().failCall = static_cast<int>(call);
        script().failCallCode = system.failure;
        if (restoreFails) script().failingSteps["copy backup"] = system.restoreFailure;
        const SaveResult result = Save(situation.existing);
        CheckOutcome(system, situation, result, step);
      }
    }
  }
}

// The same facts of the output lead to the same route on both systems; only
// what a system cannot report (memory folders, descriptors, owners) is
// POSIX's alone.
INSTANTIATE_TEST_SUITE_P(BothSystems, SavePolicy, ::testing::Values(kPosix, kWindows),
                         [](const ::testing::TestParamInfo<SystemFacts>& facts) {
                           return std::string(facts.param.name);
                         });

}  // namespace
}  // namespace kelmora
