/*
 * Tests the intrusive list that tells GPU resources about a lost or restored context. The
 * resources share one log string and append their letter when called, so the log shows both who
 * was reached and in what order.
 */
#include "runtime/render/gpu/GPUResource.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry {
namespace {

struct RecordingResource final : GPUResource {
    RecordingResource(GPUResourceList* list, char name, std::string& log, bool restores = true, int32_t memory = 0)
        : GPUResource(list)
        , name(name)
        , log(log)
        , restores(restores)
        , memory(memory)
    {
    }
    void releaseGL() override
    {
        log += name;
        // Removal happens in the middle of the list's own walk, so the walk must not depend on
        // this resource's links after the call.
        if (removeSelf)
            owner()->remove(this);
    }
    bool restoreGL() override
    {
        log += name;
        return restores;
    }
    int32_t memoryUsed() const override { return memory; }

    char name;
    std::string& log;
    bool restores;
    int32_t memory;
    bool removeSelf = false;
};

TEST(GPUResourceList, RestoresNewestFirstUntilOneFails)
{
    std::string log;
    GPUResourceList list;
    RecordingResource a(&list, 'A', log, true, 10);
    RecordingResource b(&list, 'B', log, false, 20);
    RecordingResource c(&list, 'C', log, true, 30);
    EXPECT_FALSE(list.contextRestored());
    // B fails, so the walk stops there and A, the oldest, is not asked. The memory total still
    // counts all three.
    EXPECT_EQ(log, "CB");
    EXPECT_EQ(list.memoryUsed(), 60);

    log.clear();
    b.removeSelf = true;
    list.contextLost();
    // B unlinked itself during its call, yet A was still reached.
    EXPECT_EQ(log, "CBA");
    EXPECT_EQ(b.owner(), nullptr);
    log.clear();
    EXPECT_TRUE(list.contextRestored());
    EXPECT_EQ(log, "CA");
}

TEST(GPUResourceList, LinksRepairOnRemovalAndDestruction)
{
    std::string log;
    GPUResourceList list;
    GPUResourceList other;
    {
        RecordingResource only(&list, 'X', log);
        EXPECT_EQ(list.newest(), &only);
        EXPECT_EQ(list.oldest(), &only);
        // Removing through a list that is not the owner changes nothing.
        other.remove(&only);
        EXPECT_EQ(only.owner(), &list);
        // Adding a member again must not link it twice: a single removal then empties the list.
        list.add(&only);
        EXPECT_EQ(list.newest(), &only);
        list.remove(&only);
        EXPECT_EQ(list.newest(), nullptr);
        EXPECT_EQ(list.oldest(), nullptr);
        // Linked again so that the end of the scope tests removal by the resource's destructor.
        list.add(&only);
    }
    EXPECT_EQ(list.newest(), nullptr);

    RecordingResource a(&list, 'A', log);
    RecordingResource b(&list, 'B', log);
    RecordingResource c(&list, 'C', log);
    list.remove(&b);
    list.contextLost();
    EXPECT_EQ(log, "CA");
    // Outlives its list, whose destructor must clear the owner; otherwise the resource would keep
    // a pointer to a dead list.
    auto survivor = std::make_unique<RecordingResource>(nullptr, 'S', log);
    {
        GPUResourceList shortLived;
        shortLived.add(survivor.get());
    }
    EXPECT_EQ(survivor->owner(), nullptr);
}

} // namespace
} // namespace tapestry
