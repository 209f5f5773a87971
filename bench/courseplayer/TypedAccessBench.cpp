// The course player's kit on a course object (a trigger firing's record, qxEventInfo): one method
// call, one getter and one own-field read by name, beside the same through the typed references
// and the slot struct; and one getter of the platform API (a Sprite's x) by name and typed.

#include "bench/courseplayer/CourseBenchSupport.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Slots/qxEventInfo.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/VTable.h"

#include <benchmark/benchmark.h>

namespace {

namespace kit = tapestry::kit;
namespace C = mvmplus::courseplayer;
using mvmplus::Atom;

// State shared by the benchmarks below. record, key and sprite must stay adjacent and in this
// order, because one GC root covers them as a block. The root is declared last, so it would be
// destroyed before the started course that owns the collector.
struct Record {
    tapestry::bench::StartedCourse started;
    mvmplus::MethodEnv* env = nullptr;
    Atom record = mvmplus::nullObjectAtom;
    Atom key = mvmplus::nullObjectAtom;
    Atom sprite = mvmplus::nullObjectAtom;
    std::unique_ptr<tbgc::GCRoot> root;
    Record()
    {
        // The environment of the class's instance initializer serves as the calling context for
        // the kit calls in the benchmarks.
        mvmplus::ClassClosure* cls = started.courseClass(C::ClassNumber::qxEventInfo);
        env = cls->ivtable()->init();
        // Slot 0 is the receiver and is not counted, so construct gets 2 for the two real
        // arguments, true and 12.
        Atom argv[3] = { cls->toAtom(), mvmplus::trueAtom, mvmplus::intAtom(started.core(), 12) };
        record = cls->construct(2, argv);
        key = started.text("answer");
        sprite = kit::construct(env, mvmplus::api::Type::Sprite);
        // Covers three atoms starting at record; a further atom to be kept alive needs a place in
        // that block and a larger count.
        root = std::make_unique<tbgc::GCRoot>(started.fixture.gc, &record, 3 * sizeof(Atom));
        // Stores a value under the key that both call benchmarks pass to GetValue, so they ask for
        // a name that was added.
        started.call(record, "AddNameValue", { key, started.text("yes") });
    }
};

Record& course()
{
    // Built on first use and deliberately not deleted: the benchmarks share one course, and no
    // teardown runs at exit. Each benchmark calls course() before its loop, which keeps this setup
    // out of the timing.
    static Record* made = new Record();
    return *made;
}

void BM_ByNameCall(benchmark::State& state)
{
    Record& c = course();
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::callMethod(c.env, c.record, "GetValue", { c.key }));
}
BENCHMARK(BM_ByNameCall);

// Makes the same call as BM_ByNameCall with the same receiver and key; only the way the method is
// named differs, so the two times can be compared directly.
void BM_TypedCall(benchmark::State& state)
{
    Record& c = course();
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::call(c.env, C::Member::qxEventInfo_GetValue, c.record, c.key));
}
BENCHMARK(BM_TypedCall);

void BM_ByNameGetter(benchmark::State& state)
{
    Record& c = course();
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::getProperty(c.env, c.record, "StartTime"));
}
BENCHMARK(BM_ByNameGetter);

void BM_TypedGetter(benchmark::State& state)
{
    Record& c = course();
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::get(c.env, C::Member::qxEventInfo_StartTime, c.record));
}
BENCHMARK(BM_TypedGetter);

// Reads from the Sprite, where the getter pair above reads from the course record; compare it with
// BM_TypedApiGetter.
void BM_ByNameApiGetter(benchmark::State& state)
{
    Record& c = course();
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::getProperty(c.env, c.sprite, "x"));
}
BENCHMARK(BM_ByNameApiGetter);

void BM_TypedApiGetter(benchmark::State& state)
{
    Record& c = course();
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::get(c.env, mvmplus::api::Member::DisplayObject_x, c.sprite));
}
BENCHMARK(BM_TypedApiGetter);

void BM_ByNameField(benchmark::State& state)
{
    Record& c = course();
    // The object is taken from its atom once, outside the loop, so the loop times the field read
    // and the conversion to an integer.
    mvmplus::BaseObject* self = mvmplus::atomObject(c.record);
    for (auto _ : state)
        benchmark::DoNotOptimize(mvmplus::atomToInt32(kit::field(c.env, self, "m_nStartTime")));
}
BENCHMARK(BM_ByNameField);

// Starts from an already unpacked object like BM_ByNameField, but reads a struct member, so no
// atom has to be converted.
void BM_SlotField(benchmark::State& state)
{
    Record& c = course();
    mvmplus::BaseObject* self = mvmplus::atomObject(c.record);
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::slots<C::qxEventInfoInstanceSlots>(c.env, self)->m_nStartTime);
}
BENCHMARK(BM_SlotField);

// Passes the atom itself, so getting from atom to object is repeated in each pass; the difference
// from BM_SlotField is the price of that step.
void BM_CheckedSlotField(benchmark::State& state)
{
    Record& c = course();
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::slotsOf<C::qxEventInfoInstanceSlots>(c.env, c.record)->m_nStartTime);
}
BENCHMARK(BM_CheckedSlotField);

} // namespace

// Defines main, which a program can have only once; other benchmark files linked with this one
// must not define their own.
BENCHMARK_MAIN();
