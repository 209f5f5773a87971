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

#include <cstdint>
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
