#pragma once

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <functional>
#include <string>
#include <vector>

namespace tapestry::test {

// A script-side display object that writes the events and calls it receives into a shared log
// ("name:event"), with hooks that let a test run code from a handler.
class LoggingDisplayObject : public tbgc::RCObject, public NodeScriptObject {
public:
    LoggingDisplayObject(std::vector<std::string>* log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    void unbindNode() override { }
    void dispatchEvent(const char* type, bool bubbles) override
    {
        m_log->push_back(m_name + ":" + type + (bubbles ? "" : "(no bubble)"));
        if (onEvent)
            onEvent(type);
    }
    bool isOnStage() const override { return onStage; }
    void setStageLink() override { m_log->push_back(m_name + ":stage link"); }
    void broadcastToSubtree(const char* type) override { m_log->push_back(m_name + ":" + type + " (subtree)"); }
    int32_t listenerCountA() const override { return countA; }
    int32_t listenerCountB() const override { return countB; }
    void clearFocus() override { m_log->push_back(m_name + ":focus cleared"); }
    bool getBoolProperty(const char* name, bool defaultValue) const override
    {
        return std::string(name) == "enabled" ? enabled : defaultValue;
    }
    bool isSimpleButton() const override { return simpleButton; }
    void showButtonState(int32_t state) override { m_log->push_back(m_name + ":show " + std::to_string(state)); }

    std::function<void(const char*)> onEvent;
    bool onStage = false;
    bool enabled = true;
    bool simpleButton = false;
    int32_t countA = 0;
    int32_t countB = 0;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// A player with its VM core and a stage root; script errors are raised through the test's toplevel,
// made current as while script code runs.
class ContainerFixture : public PlayerCoreTest {
protected:
    ContainerFixture() { player.setRootMovieVersion(10); }
    ~ContainerFixture() override
    {
        // The nodes let go of the stage, their script objects and the player first.
        for (SObject* n : m_nodes)
            n->destroy();
        delete stage;
    }

    SObject* node(const char* name = nullptr)
    {
        SObject* n = SObject::create(&player);
        m_nodes.push_back(n);
        if (name) {
            auto* object = new (f.gc) LoggingDisplayObject(&log, name);
            n->setScriptObject(object);
        }
        return n;
    }
    LoggingDisplayObject* objectOf(SObject* n) { return dynamic_cast<LoggingDisplayObject*>(n->getScriptObject()); }
    std::vector<SObject*> children(SObject* parent)
    {
        std::vector<SObject*> out;
        for (SObject* c = parent->firstChild(); c; c = c->nextSibling())
            out.push_back(c);
        return out;
    }

    std::vector<std::string> log;
    testing::TestRasterHost rasterHost;
    DisplayList* stage = new DisplayList(&player, &rasterHost);
    mvmplus::CurrentToplevelScope scriptRunning { core.get(), toplevel };

private:
    std::vector<SObject*> m_nodes;
};

} // namespace tapestry::test
