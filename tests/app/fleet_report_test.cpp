// A launcher with fleet reports, linked as such: the update request names the PC by the install
// id kept in the install folder, made at the first start; the nonce of an authenticated build
// follows it.
#include <gtest/gtest.h>

#include <string>

#include "app/fleet_report.h"
#include "app/update_phase.h"
#include "app_fixture.h"
#include "components/memo.h"
#include "linked_features.h"
#include "platform/errors.h"
#include "service/fleet/install_id.h"

namespace corvane::app::testing {
namespace {

static_assert(kLinksFleetReport, "these rows need the fleet reports' present form linked");

const std::string kIdQuery = std::string(kUpdateRequestTarget) + "&i=";

// The target of the phase's one service request, the reply refused.
std::string UpdateRequestOf(const Deployment& deployment) {
  FakeServices services;
  RecordingEffects effects;
  components::TMemo memo;
  const platform::RegionalSettings settings = BrazilianSettings();
  PhaseContext context{services, memo, deployment, effects, effects, settings, [] {}};
  EXPECT_ANY_THROW(UpdatePhase(context));
  EXPECT_EQ(services.calls.size(), 1u);
  const std::string& call = services.calls.front();
  return call.rfind("reply ", 0) == 0 ? call.substr(6) : call;
}

TEST(FleetReport, TheUpdateRequestNamesThePcByTheIdItKeeps) {
  TempFolder root;
  const Deployment deployment = TestDeployment(root / "corvane");
  std::filesystem::create_directories(deployment.StagingDir());

  const std::string first = UpdateRequestOf(deployment);
  const std::string id = ReadWhole(deployment.InstalledFile(kInstallIdFileName));
  EXPECT_TRUE(service::fleet::IsInstallId(id)) << id;
  EXPECT_EQ(first, kIdQuery + id);
  EXPECT_EQ(UpdateRequestOf(deployment), first) << "the same id at every start";
}

TEST(FleetReport, TheNonceOfAnAuthenticatedBuildFollowsTheId) {
  TempFolder root;
  Deployment deployment = TestDeployment(root / "corvane");
  deployment.service_public_key = SignaturePublicKey();  // any key that reads: the reply is refused anyway
  std::filesystem::create_directories(deployment.StagingDir());
  const std::string target = UpdateRequestOf(deployment);
  const std::string id = ReadWhole(deployment.InstalledFile(kInstallIdFileName));
  EXPECT_EQ(target.rfind(kIdQuery + id + "&n=", 0), 0u) << target;
}

// An install folder where no id can be kept (a folder at its name) sends the plain request:
// a PC is never counted as a new one at every start.
TEST(FleetReport, NoIdKeptNoIdSent) {
  TempFolder root;
  const Deployment deployment = TestDeployment(root / "corvane");
  std::filesystem::create_directories(deployment.StagingDir());
  std::filesystem::create_directory(deployment.InstalledFile(kInstallIdFileName));
  EXPECT_EQ(UpdateRequestOf(deployment), kUpdateRequestTarget);
}

}  // namespace
}  // namespace corvane::app::testing
