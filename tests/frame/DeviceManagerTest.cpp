/*
 * Checks the lifetime of the shared CDeviceManager and the lookup that turns a callback's raw user
 * pointer back into it. GetInstance hands out the current manager, FreeInstance lets go of it, and
 * FromUser accepts only a pointer to the live one. That state outlasts a single test, so the
 * fixture clears it afterwards.
 */
#include "frame/CDeviceManager.h"
#include "frame/DeviceEvents.h"

#include <NetSDKControl.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class DeviceManager : public ::testing::Test {
protected:
    void SetUp() override { NETCTL_Reset(); }
    void TearDown() override {
        CDeviceManager::FreeInstance();
        NETCTL_Reset();
    }
};

TEST_F(DeviceManager, InitFailingAtEachStepStillKeepsTheAdapterId) {
    for (int32_t failing : {1, 8, 4}) {
        SCOPED_TRACE(failing);
        NETCTL_Reset();
        CDeviceManager::FreeInstance();
        NETCTL_ScriptResult(failing, 0, 1);
        auto manager = CDeviceManager::GetInstance();
        // The id differs per round (31338, 31345, 31341), so a value left from an earlier round
        // cannot pass.
        EXPECT_EQ(manager->InitSDK(31337 + failing), 0);
        EXPECT_EQ(manager->AdapterId(), 31337 + failing);
    }
}

TEST_F(DeviceManager, OneInstanceUntilFreed) {
    auto first = CDeviceManager::GetInstance();
    EXPECT_EQ(CDeviceManager::GetInstance(), first);
    CDeviceManager::FreeInstance();
    auto second = CDeviceManager::GetInstance();
    EXPECT_NE(second, nullptr);
    // Holding first keeps its address from being reused, so the lookup cannot mistake second for
    // it.
    EXPECT_EQ(CDeviceManager::FromUser(first.get()) == nullptr, first != second);
}

TEST_F(DeviceManager, CallbacksWithAStaleUserValueAreIgnored) {
    auto manager = CDeviceManager::GetInstance();
    int notAManager = 0;
    EXPECT_EQ(CDeviceManager::FromUser(&notAManager), nullptr);
    EXPECT_EQ(CDeviceManager::FromUser(nullptr), nullptr);
    EXPECT_EQ(CDeviceManager::FromUser(manager.get()), manager);
    const char record[12] = {};
    // Would crash if the bogus value were taken for a manager.
    EXPECT_TRUE(OnDeviceMessage(1, record, sizeof record, &notAManager));
    OnDisconnect(1, "x", 1, &notAManager);
    CDeviceManager::FreeInstance();
    // The local shared_ptr still keeps the object allocated; the pointer is refused because that
    // manager is no longer the current one.
    EXPECT_TRUE(OnDeviceMessage(1, record, sizeof record, manager.get())) << "no live manager";
}

TEST_F(DeviceManager, ConcurrentFirstCallsCreateOneManager) {
    CDeviceManager::FreeInstance();
    std::shared_ptr<CDeviceManager> seen[8];
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = CDeviceManager::GetInstance(); });
    for (auto& t : threads) t.join();
    for (auto& slot : seen) EXPECT_EQ(slot, seen[0]);
}

}  // namespace
