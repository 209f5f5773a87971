#pragma once

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/text/NodeTextField.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tapestry::test {

// A text field engine that records what the node asks of it.
class RecordingTextField : public NodeTextField {
public:
    void redraw(uint32_t bits, int32_t* outFlag) override
    {
        calls.push_back("redraw " + std::to_string(bits));
        if (outFlag)
            *outFlag = 7;
    }
    void refreshLayout() override { calls.push_back("layout"); }
    void releaseRenderCaches() override { calls.push_back("release"); }
    void repositionNativeOverlay() override { calls.push_back("overlay"); }
    void clearOwner() override { calls.push_back("owner"); }

    std::vector<std::string> calls;
};

// A script-side display object that records its unbinding.
class RecordingDisplayObject : public tbgc::RCObject, public NodeScriptObject {
public:
    void unbindNode() override { ++unbinds; }
    bool isNativeOverlay() const override { return overlay; }
    bool overlayAllowsLaterChildren() const override { return overlayAllows; }
    bool isSprite() const override { return sprite; }
    bool buttonMode() const override { return buttonModeOn; }
    SObject* hitTestStateNode() const override { return hitState; }

    int unbinds = 0;
    bool overlay = false;
    bool overlayAllows = false;
    bool sprite = false;
    bool buttonModeOn = false;
    SObject* hitState = nullptr;
};

class DisplayNodeFixture : public ::testing::Test {
protected:
    // The nodes die before the player and the characters they point at.
    ~DisplayNodeFixture() override { fixture.gc->destroyAllObjects(); }

    SObject* node() { return SObject::create(&player); }
    // Appends child at the end of parent's children.
    static void append(SObject* parent, SObject* child)
    {
        child->setParent(parent);
        SObject* last = parent->firstChild();
        if (!last) {
            parent->setFirstChild(child);
            return;
        }
        while (last->nextSibling())
            last = last->nextSibling();
        last->setNextSibling(child);
    }
    // A character kept by the fixture.
    SCharacter* character(int32_t type, SRECT bounds = SRECT::empty())
    {
        characters.push_back(SCharacter {});
        SCharacter* c = &characters.back();
        c->type = type;
        c->bounds = bounds;
        c->edgeBounds = bounds;
        return c;
    }
    // A character for a node that owns it (freed when the node is destroyed).
    static SCharacter* ownedCharacter(int32_t type)
    {
        auto* c = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero));
        c->type = type;
        c->bounds.setEmpty();
        c->edgeBounds.setEmpty();
        return c;
    }

    std::deque<SCharacter> characters;
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    TestPlayer player { &registry, fixture.gc };
};

} // namespace tapestry::test
