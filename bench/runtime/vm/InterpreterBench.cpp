// The differential test's functions interpreted (a block parsed with a binding without compiled
// code: verified once, then run by the interpreter) beside their compiled bodies. Each benchmark
// times the interpreted calls; its "interpreted/compiled" counter is the ratio of the time per call
// to that of the compiled body over the same number of calls.
#include "bench/runtime/vm/BenchLibrary.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/interp/Interpreter.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/interp/DifferentialFunctions.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mvmplus {
namespace {

namespace abc = tapestry::abc;
using interp::test::Body;

// Builds the block of global functions and loads it on the started library.
class InterpretedBlock {
public:
    // The steps depend on each other: the definer fills m_writer and m_traits through define() and
    // inner(), the script then takes those traits, and only the serialized bytes are parsed. A
    // function defined after serialize() would not be in the loaded block.
    InterpretedBlock()
    {
        // Set before the definer runs, because name() interns every function name in this
        // namespace and the member has no initial value.
        m_public = m_writer.pool().internNamespace(abc::NamespaceKind::Package, "");
        interp::test::defineDifferentialFunctions(*this);
        useInterpreter();
        abc::MethodId init = m_writer.addMethod({});
        m_writer.addBody(
            { .method = init, .maxStack = 1, .localCount = 1, .maxScopeDepth = 1, .code = { 0xd0, 0x30, 0x47 } });
        // The traits collected by define() become the script's own, which is how call() can later
        // find the functions on the script's global object.
        m_writer.addScript({ .init = init, .traits = m_traits });
        std::vector<uint8_t> bytes = m_writer.serialize();

        MvmCore* core = m_library.core();
        Toplevel* toplevel = m_library.toplevel();
        Domain* domain = Domain::newDomain(core, core->builtinDomain());
        CodeBuffer* code = CodeBuffer::newCopy(core->gc(), bytes.data(), static_cast<uint32_t>(bytes.size()));
        PoolObject* pool = parseActionBlock(core, code, toplevel, domain, &m_binding, kNewestApiVersionIndex);
        DomainEnv* domainEnv = DomainEnv::newDomainEnv(core, domain, toplevel->domainEnv());
        PoolEnv* poolEnv = PoolEnv::create(pool, m_contexts.createCodeContext(domainEnv, 0));
        m_kept.entry = core->initAllScripts(toplevel, poolEnv);
        // The root spans the whole of m_kept, so the global stored on the next line is already
        // covered, and so is a field added to Kept.
        m_root = std::make_unique<tbgc::GCRoot>(core->gc(), &m_kept, sizeof(m_kept));
        m_kept.global = m_kept.entry->ensureGlobal();
        // Built last since it needs the script's environment, which is why m_frame is an optional.
        m_frame.emplace(core, m_kept.entry);
    }

    // The definer's operations (defineDifferentialFunctions).
    abc::ConstantPool& pool() { return m_writer.pool(); }
    abc::MultinameIndex name(const char* text) { return m_writer.pool().internQName(m_public, text); }
    abc::MethodId inner(abc::MethodDecl decl, std::vector<uint8_t> code, Body body)
    {
        // Adds a method and its body but no trait, so call() cannot reach it by name; other
        // bytecode has to refer to it by the returned id. define() is this plus a named trait.
        abc::MethodId method = m_writer.addMethod(std::move(decl));
        m_writer.addBody({ .method = method,
            .maxStack = body.maxStack,
            .localCount = body.localCount,
            .maxScopeDepth = body.maxScope,
            .code = std::move(code),
            .exceptions = std::move(body.exceptions) });
        return method;
    }
    abc::MethodId define(const char* text, abc::MethodDecl decl, std::vector<uint8_t> code, Body body)
    {
        abc::MethodId method = inner(std::move(decl), std::move(code), std::move(body));
        m_traits.push_back(abc::Trait::method(name(text), method));
        return method;
    }

    Atom call(const char* function, std::vector<Atom> arguments)
    {
        // The name is resolved again on every call, and the receiver is put in front of the
        // arguments. Both costs count as interpreted time, while the compiled bodies are called
        // directly. For loop with 1000 the array is the global followed by 1000, and the count
        // passed is 2.
        Multiname multiname = builtin::declaredName(m_library.core(), m_kept.global->traits(), function);
        arguments.insert(arguments.begin(), m_kept.global->toAtom());
        return aotCallProperty(&*m_frame, &multiname, static_cast<int32_t>(arguments.size()), arguments.data());
    }
    MethodFrame* frame() { return &*m_frame; }
    MvmCore* core() { return m_library.core(); }

private:
    // What the benchmark keeps alive (a root of the collector).
    struct Kept {
        ScriptEnv* entry = nullptr;
        BaseObject* global = nullptr;
    };

    // Declaration order matters: m_binding's initializer already calls m_library.core(), and
    // destruction runs backwards, so the frame goes first, then the root, then the m_kept memory
    // it covers, and the library after all of them.
    bench::BenchLibrary m_library;
    abc::AbcWriter m_writer;
    abc::NamespaceIndex m_public;
    std::vector<abc::Trait> m_traits;
    LibraryBinding m_binding { m_library.core(), nullptr, nullptr, 0, 0 };
    bench::PlainCodeContexts m_contexts;
    Kept m_kept;
    std::unique_ptr<tbgc::GCRoot> m_root;
    std::optional<MethodFrame> m_frame;
};

InterpretedBlock& block()
{
    // Loaded on the first call and shared by all the benchmarks. Each one fetches it before its
    // timed loop, so loading is not measured.
    static InterpretedBlock loaded;
    return loaded;
}

// Average wall time of one call in seconds; calls must be above zero. With 200 calls taking 0.01 s
// in total the result is 0.00005.
double secondsPerCall(const std::function<void()>& call, int calls)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

// Times the interpreted call and reports its ratio to the compiled one.
void compare(benchmark::State& state, const std::function<Atom()>& interpreted, const std::function<Atom()>& compiled)
{
    // This loop gives the benchmark's reported time. The ratio is measured after it in two
    // separate runs, so the compiled calls never add to that time, and the interpreted function
    // has already run before its 200 calls are timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(interpreted());
    constexpr int kCalls = 200;
    double interpretedTime = secondsPerCall([&] { benchmark::DoNotOptimize(interpreted()); }, kCalls);
    double compiledTime = secondsPerCall([&] { benchmark::DoNotOptimize(compiled()); }, kCalls);
    // Above 1 means the interpreter is slower: 30 microseconds against 3 gives 10.
    state.counters["interpreted/compiled"] = interpretedTime / compiledTime;
}

// Both sides must get the same input, or the ratio compares different work. Here the interpreted
// call takes 1000 as an atom and the compiled body takes it as a plain integer.
void loop(benchmark::State& state)
{
    InterpretedBlock& b = block();
    compare(
        state, [&] { return b.call("loop", { integerAtom(1000) }); },
        [&] { return interp::test::compiledLoop(b.frame(), 1000); });
}

void arith(benchmark::State& state)
{
    InterpretedBlock& b = block();
    compare(
        state,
        [&] {
            // The atoms are made inside the timed call, so their cost falls on the interpreted
            // side; the compiled body gets the bare numbers.
            return b.call("arith", { integerAtom(3), numberAtom(b.core(), 0.5), integerAtom(-9) });
        },
        [&] { return interp::test::compiledArith(b.frame(), 3, 0.5, -9); });
}

void build(benchmark::State& state)
{
    InterpretedBlock& b = block();
    compare(
        state, [&] { return b.call("build", { integerAtom(50) }); },
        [&] { return interp::test::compiledBuild(b.frame(), 50); });
}

// Unlike loop and arith, the compiled body takes an atom here as well, so both sides make one per
// call.
void guarded(benchmark::State& state)
{
    InterpretedBlock& b = block();
    compare(
        state, [&] { return b.call("guarded", { integerAtom(5) }); },
        [&] { return interp::test::compiledGuarded(b.frame(), integerAtom(5)); });
}

void closure(benchmark::State& state)
{
    InterpretedBlock& b = block();
    compare(
        state, [&] { return b.call("closure", { integerAtom(4) }); },
        [&] { return interp::test::compiledClosure(b.frame(), integerAtom(4)); });
}

// Without arguments, call() passes the global alone, with a count of 1.
void forIn(benchmark::State& state)
{
    InterpretedBlock& b = block();
    compare(
        state, [&] { return b.call("forIn", {}); }, [&] { return interp::test::compiledForIn(b.frame()); });
}

BENCHMARK(loop);
BENCHMARK(arith);
BENCHMARK(build);
BENCHMARK(guarded);
BENCHMARK(closure);
BENCHMARK(forIn);

} // namespace
} // namespace mvmplus

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
