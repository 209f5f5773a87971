#pragma once

// A block of script that a test writes in bytecode (names, method bodies), then loads into a child
// of a given domain, with no compiled code, and whose scripts it runs on the player's toplevel.

#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/PoolEnv.h"
#include "tools/abc/AbcWriter.h"
#include "tools/abc/BytecodeAssembler.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tapestry::test {

class ScriptBlockWriting {
protected:
    explicit ScriptBlockWriting(PlayerMvmCore* core)
        : binding { core, nullptr, nullptr, 0, 0 }
    {
    }

    abc::MultinameIndex qname(const char* package, const char* name)
    {
        return writer.pool().internQName(writer.pool().internNamespace(abc::NamespaceKind::Package, package), name);
    }
    abc::MethodId body(
        abc::BytecodeAssembler& code, uint32_t maxStack, uint32_t locals, uint32_t maxScope, abc::MethodDecl decl = {})
    {
        abc::MethodId method = writer.addMethod(std::move(decl));
        writer.addBody({ .method = method,
            .maxStack = maxStack,
            .localCount = locals,
            .initScopeDepth = 0,
            .maxScopeDepth = maxScope,
            .code = code.finish() });
        return method;
    }

    // Writes into a script's body the definition of the class `cls` as the global `name`: the class
    // is made with the scope of each of `bases` (outermost first, the last its own base) on the
    // global object's scope, and stored there.
    static void defineClass(abc::BytecodeAssembler& script, std::initializer_list<abc::MultinameIndex> bases,
        abc::ClassIndex cls, abc::MultinameIndex name)
    {
        script.op(abc::OP_getscopeobject, 0);
        for (abc::MultinameIndex base : bases) {
            script.op(abc::OP_getlex, base);
            script.op(abc::OP_pushscope);
        }
        script.op(abc::OP_getlex, *(bases.end() - 1));
        script.op(abc::OP_newclass, cls);
        for (size_t i = 0; i < bases.size(); ++i)
            script.op(abc::OP_popscope);
        script.op(abc::OP_initproperty, name);
    }

    // Parses the block written so far in a new child of `parent` (whose environment is `parentEnv`)
    // and runs its scripts on `toplevel`: the scripts' global object. Errors are thrown.
    mvmplus::BaseObject* loadAndRunBlock(
        PlayerMvmCore* core, PlayerToplevel* toplevel, mvmplus::Domain* parent, mvmplus::DomainEnv* parentEnv)
    {
        std::vector<uint8_t> bytes = writer.serialize();
        mvmplus::Domain* domain = mvmplus::Domain::newDomain(core, parent);
        auto* code = mvmplus::CodeBuffer::newCopy(core->gc(), bytes.data(), static_cast<uint32_t>(bytes.size()));
        mvmplus::PoolObject* pool
            = mvmplus::parseActionBlock(core, code, toplevel, domain, &binding, mvmplus::kNewestApiVersionIndex);
        mvmplus::DomainEnv* domainEnv = mvmplus::DomainEnv::newDomainEnv(core, domain, parentEnv);
        mvmplus::PoolEnv* poolEnv = mvmplus::PoolEnv::create(pool, core->newCodeContext(domainEnv, 10));
        mvmplus::ScriptEnv* entry = core->initAllScripts(toplevel, poolEnv);
        return entry->ensureGlobal();
    }

    abc::AbcWriter writer;
    mvmplus::LibraryBinding binding;
};

} // namespace tapestry::test
