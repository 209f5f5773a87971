// The process's camera devices: index names in the system's order, rescans that keep devices by
// display name under their new index, devices gone while in use retired, and the players' camera
// objects over the list.
#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/SyntheticCamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace {

class CameraDevices : public ::testing::Test {
protected:
    CameraDeviceManager manager { [this] {
        std::vector<std::unique_ptr<CaptureSource>> sources;
        for (const std::string& name : present) {
            auto source = std::make_unique<SyntheticCameraSource>(name);
            source->setManualFrames(true);
            sources.push_back(std::move(source));
        }
        ++scans;
        return sources;
    } };
    std::vector<std::string> present = { "Front", "Back" };
    int scans = 0;
};

TEST_F(CameraDevices, DevicesAreNamedByTheirIndexOnce)
{
    EXPECT_EQ(manager.count(), 0);
    CoreCamera* second = manager.findByName("1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager.platformName(*second), "Back");
    EXPECT_EQ(manager.findByName("0"), &manager.devices()[0]->core());
    EXPECT_EQ(manager.findByName("2"), nullptr);
    EXPECT_EQ(manager.count(), 2);
    manager.ensureDevices();
    EXPECT_EQ(scans, 1);
    // The players' names list them at their indices; a new camera reports the defaults.
    CameraInstanceManager players(manager, nullptr);
    auto names = players.names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], (std::pair<std::string, std::string> { "0", "Front" }));
    EXPECT_EQ(names[1], (std::pair<std::string, std::string> { "1", "Back" }));
    EXPECT_EQ(second->width(), 160);
    EXPECT_EQ(second->height(), 120);
    // Without any source every lookup scans again.
    present.clear();
    CameraDeviceManager empty([] { return std::vector<std::unique_ptr<CaptureSource>>(); });
    EXPECT_EQ(empty.findByName("0"), nullptr);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_TRUE(CameraDeviceManager::deviceHasCamera("iPhone6,1"));
    EXPECT_FALSE(CameraDeviceManager::deviceHasCamera("iPad1,1"));
}

TEST_F(CameraDevices, ARescanKeepsDevicesUnderTheirNewIndexAndTheirCapture)
{
    CoreCamera* front = manager.findByName("0");
    CoreCamera* back = manager.findByName("1");
    ASSERT_TRUE(front && back);
    back->addUsers(1);
    ASSERT_TRUE(back->capturing());
    present = { "Back", "Side", "Front" };
    EXPECT_TRUE(manager.rescan().empty());
    EXPECT_EQ(manager.findByName("0"), back);
    EXPECT_EQ(manager.findByName("2"), front);
    EXPECT_EQ(back->indexName(), "0");
    EXPECT_TRUE(back->capturing());
    ASSERT_NE(manager.findByName("1"), nullptr);
    EXPECT_EQ(manager.platformName(*manager.findByName("1")), "Side");
    EXPECT_EQ(manager.count(), 3);
}

TEST_F(CameraDevices, ADeviceGoneWhileInUseIsRetiredAndAnswersToNoName)
{
    CoreCamera* back = manager.findByName("1");
    ASSERT_NE(back, nullptr);
    CameraInstanceManager players(manager, nullptr);
    const std::string one = "1";
    CameraInstance* instance = players.getCamera(&one, nullptr);
    ASSERT_NE(instance, nullptr);
    back->addUsers(1);
    present = { "Front" };
    manager.scanHardware([&players](const CoreCamera& camera) { return players.uses(&camera); });
    EXPECT_EQ(back->indexName(), "-1");
    EXPECT_TRUE(back->capturing());
    EXPECT_EQ(manager.findByName("-1"), nullptr);
    EXPECT_EQ(players.getCamera(&one, nullptr), nullptr);
    const std::string retired = "-1";
    EXPECT_EQ(players.getCamera(&retired, nullptr), nullptr);
    // The names list it under "-1"; a later rescan hands it back as gone again.
    bool listed = false;
    for (const auto& [index, name] : players.names())
        listed = listed || (index == "-1" && name == "Back");
    EXPECT_TRUE(listed);
    std::vector<std::unique_ptr<HostCamera>> gone = manager.rescan();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(&gone[0]->core(), back);
    players.clear();
    back->addUsers(-1);
}

} // namespace
} // namespace tapestry
