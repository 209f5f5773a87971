#pragma once

#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmError.h"
#include "tests/runtime/vm/core/CoreTestSupport.h"
#include "tools/abc/AbcWriter.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mvmplus::test {

namespace abc = tapestry::abc;

// Builds small blocks with the writer: names in the public namespace, classes declared in order
// and one script whose traits hold every class.
class BlockBuilder {
public:
    BlockBuilder() { m_public = pool().internNamespace(abc::NamespaceKind::Package, ""); }

    abc::AbcWriter& writer() { return m_writer; }
    abc::ConstantPool& pool() { return m_writer.pool(); }
    abc::NamespaceIndex publicNamespace() const { return m_public; }
    abc::MultinameIndex name(std::string_view text) { return pool().internQName(m_public, text); }
    abc::MethodId method(abc::MethodDecl declaration = {}) { return m_writer.addMethod(std::move(declaration)); }

    // A class with an instance initialiser and a class initialiser of its own.
    abc::ClassIndex addClass(std::string_view className, std::string_view baseName = {}, uint8_t flags = 0,
        std::vector<abc::Trait> instanceTraits = {}, std::vector<abc::MultinameIndex> interfaces = {})
    {
        abc::ClassDecl declaration;
        declaration.name = name(className);
        declaration.baseName = baseName.empty() ? abc::MultinameIndex {} : name(baseName);
        declaration.flags = flags;
        declaration.interfaces = std::move(interfaces);
        declaration.instanceInit = method();
        declaration.instanceTraits = std::move(instanceTraits);
        declaration.classInit = method();
        abc::ClassIndex index = m_writer.addClass(std::move(declaration));
        m_classTraits.push_back(abc::Trait::classTrait(name(className), index));
        return index;
    }
    // A class of a qualified name in any namespace, with empty initialisers; the script does not
    // hold it.
    abc::ClassIndex addClassNamed(abc::MultinameIndex qualifiedName)
    {
        abc::ClassDecl declaration;
        declaration.name = qualifiedName;
        declaration.instanceInit = method();
        declaration.classInit = method();
        return m_writer.addClass(std::move(declaration));
    }
    // The block, with a script holding every class (added once).
    std::vector<uint8_t> bytes()
    {
        if (!m_scriptAdded) {
            m_writer.addScript({ .init = method(), .traits = m_classTraits });
            m_scriptAdded = true;
        }
        return m_writer.serialize();
    }

private:
    abc::AbcWriter m_writer;
    abc::NamespaceIndex m_public;
    std::vector<abc::Trait> m_classTraits;
    bool m_scriptAdded = false;
};

// A core with a domain, a toplevel and a binding without natives; parses blocks and catches the
// errors they raise.
class AbcTest : public CoreTest {
protected:
    AbcTest()
        : toplevel(core)
        , binding(core, nullptr, nullptr, 0, 0)
    {
        domain = Domain::newDomain(core, nullptr);
        f.rooted[1] = domain;
    }

    PoolObject* parse(const std::vector<uint8_t>& bytes, LibraryBinding* with = nullptr)
    {
        CodeBuffer* code = CodeBuffer::newCopy(f.gc, bytes.data(), static_cast<uint32_t>(bytes.size()));
        PoolObject* pool
            = parseActionBlock(core, code, &toplevel, domain, with ? with : &binding, kNewestApiVersionIndex);
        f.rooted[2 + (m_pools++ % 60)] = pool;
        return pool;
    }
    // Parses the block of a compiled-in library with its generated native records, as the program
    // loads it. `library` holds the block's AotInfoRecord and outlives the pool. The class records
    // of `replacedClasses` (when given) take the place of the generated records of their classes.
    PoolObject* parseLibrary(LibraryBinding& library, const NativeMethodEntry* nativeMethods,
        const NativeClassEntry* nativeClasses, const NativeClassEntry* replacedClasses = nullptr)
    {
        library.fillNativeMethods(nativeMethods);
        library.fillNativeClasses(nativeClasses);
        library.fillNativeClasses(replacedClasses);
        return parse(std::vector<uint8_t>(library.abcBytes(), library.abcBytes() + library.abcLength()), &library);
    }
    PoolObject* parseWithoutBinding(const std::vector<uint8_t>& bytes)
    {
        CodeBuffer* code = CodeBuffer::newCopy(f.gc, bytes.data(), static_cast<uint32_t>(bytes.size()));
        return parseActionBlock(core, code, &toplevel, domain, nullptr, kNewestApiVersionIndex);
    }
    // The error the call raises (a failure when it raises none).
    VmError errorOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const VmError& error) {
            return error;
        }
        ADD_FAILURE() << "no error raised";
        return VmError(core, ErrorKind::Error, 0, {});
    }
    // The instance traits of a class named in a pool.
    Traits* instanceTraits(PoolObject* pool, const char* name)
    {
        return core->domainMgr()->findTraitsByName(pool, core->internConstantString(name));
    }

    Toplevel toplevel;
    LibraryBinding binding;
    Domain* domain;

private:
    uint32_t m_pools = 0;
};

} // namespace mvmplus::test
