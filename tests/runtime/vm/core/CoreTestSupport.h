#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/BuiltinClassServices.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/exec/ExecutionManager.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace mvmplus::test {

// What the test core's interrupt and stack overflow operations throw.
struct InterruptThrown {
    Toplevel* toplevel;
    int32_t reason;
};
struct StackOverflowThrown {
    Toplevel* toplevel;
};

// Another thread that raises the script time-out on a core once a loop has made `after` rounds, as
// the player's time-out watchdog does. Ten seconds after the raise round() turns false, so that a
// loop the interrupt does not reach ends and its test fails instead of hanging.
class InterruptingThread {
public:
    InterruptingThread(MvmCore* core, uint64_t after)
        : m_thread([this, core, after] {
            while (m_rounds.load() < after)
                std::this_thread::yield();
            core->raiseInterrupt(kScriptTimeout);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!m_finished.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_giveUp.store(true);
        })
    {
    }
    ~InterruptingThread() { finish(); }
    InterruptingThread(const InterruptingThread&) = delete;
    InterruptingThread& operator=(const InterruptingThread&) = delete;

    // Counts one round of the loop; false when the loop is to give up.
    bool round()
    {
        m_rounds.fetch_add(1, std::memory_order_relaxed);
        return !m_giveUp.load(std::memory_order_relaxed);
    }
    // The reason the loop was interrupted with (kNoInterrupt when it ended by itself); the thread
    // is done afterwards.
    int32_t run(const std::function<void()>& loop)
    {
        int32_t reason = kNoInterrupt;
        try {
            loop();
        } catch (const InterruptThrown& thrown) {
            reason = thrown.reason;
        }
        finish();
        return reason;
    }

private:
    void finish()
    {
        m_finished.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<uint64_t> m_rounds { 0 };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_giveUp { false };
    std::thread m_thread;
};

// A core with the host operations a player would supply: a settable default API version, and
// interrupts and stack overflows thrown as C++ exceptions.
class TestMvmCore : public MvmCore {
public:
    explicit TestMvmCore(tbgc::GC* gc, int32_t apiSeries = 0)
        : MvmCore(gc, apiSeries)
    {
    }
    Toplevel* newToplevel(PoolEnv*) override { return nullptr; }
    std::unique_ptr<ExecMgr> newExecMgr() override { return std::make_unique<ExecutionManager>(this); }
    BuiltinServices& builtinServices() override { return builtinClassServices(); }
    int32_t defaultApiVersion() override { return apiVersion; }
    void interrupt(Toplevel* toplevel, int32_t reason) override { throw InterruptThrown { toplevel, reason }; }
    void stackOverflow(Toplevel* toplevel) override { throw StackOverflowThrown { toplevel }; }

    int32_t apiVersion = kNewestApiVersionIndex;
};

// A script object whose conversions to a primitive answer a fixed value.
class TestObject : public BaseObject {
public:
    TestObject(VTable* vtable, Atom primitive)
        : BaseObject(vtable, nullptr)
        , m_primitive(primitive)
    {
    }
    Atom defaultValue() override { return m_primitive; }
    Atom defaultValueString() override { return m_primitive; }

private:
    Atom m_primitive;
};

// A collected object that keeps strings (counted) alive across collections.
struct Holder : tbgc::GCObject {
    tbgc::GCMember<String> strings[16];
};

// A heap, an entered collector and a test core on it.
class CoreTest : public ::testing::Test {
protected:
    CoreTest()
        : core(new TestMvmCore(f.gc))
    {
        holder = new (f.gc) Holder();
        f.rooted[0] = holder;
    }
    // With a core of a class derived from TestMvmCore.
    template <class Core> struct WithCore {
    };
    template <class Core>
    explicit CoreTest(WithCore<Core>)
        : core(new Core(f.gc))
    {
        holder = new (f.gc) Holder();
        f.rooted[0] = holder;
    }
    ~CoreTest() override { delete core; }

    String* latin1(const char* text) { return newStringLatin1(f.gc, text); }
    String* utf16(const std::u16string& text)
    {
        return stringFromUtf16(f.gc, text.data(), static_cast<int32_t>(text.size()), String::k16Bit);
    }
    Atom str(const char* text) { return stringAtom(latin1(text)); }
    static std::string textOf(const String* string)
    {
        std::string text;
        for (int32_t i = 0; i < string->length(); ++i)
            text += static_cast<char>(string->charCodeAtUnchecked(i));
        return text;
    }
    Traits* newTraits(BuiltinType type, Traits* base = nullptr, bool indirectTable = false)
    {
        Traits* traits
            = Traits::newTraits(core, nullptr, base, sizeof(BaseObject), 0, nullptr, TraitsPosKind::Singleton);
        traits->setBuiltinType(type);
        traits->setFlag(Traits::kIndirectDynamicTable, indirectTable);
        return traits;
    }
    Atom newObject(Atom primitive, Traits* traits = nullptr)
    {
        return (new (f.gc) TestObject(VTable::create(traits, nullptr, nullptr), primitive))->toAtom();
    }

    tbgc::test::GCFixture f;
    TestMvmCore* core;
    Holder* holder;
};

} // namespace mvmplus::test
