#include "runtime/vm/core/Toplevel.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/AbcBytes.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/BuiltinServices.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace mvmplus {

Toplevel::Toplevel(MvmCore* core)
    : m_core(core)
    , m_sharedObjects(core->gc())
    , m_root(core->gc(), this)
{
}

Toplevel::Toplevel(PoolEnv* builtinPoolEnv)
    : Toplevel(builtinPoolEnv->core())
{
    m_roots.builtinPoolEnv = builtinPoolEnv;
}

Toplevel::~Toplevel()
{
    releaseAliases();
    for (ClassClosure*& cls : m_roots.classes)
        tbgc::gcReleaseSlot(&cls);
    m_root.unregister();
}

bool Toplevel::Root::gcTrace(tbgc::GC* gc)
{
    m_toplevel->gcTrace(gc);
    return false;
}

void Toplevel::gcTrace(tbgc::GC* gc)
{
    for (ClassClosure* cls : m_roots.classes)
        gc->markObject(cls);
    gc->markObject(m_roots.builtinPoolEnv);
    gc->markObject(m_roots.builtinClasses);
    m_sharedObjects.gcTrace(gc);
    for (const auto& [alias, registrations] : m_aliases) {
        gc->markObject(alias);
        for (const auto& registration : registrations) {
            gc->markObject(registration->domain);
            gc->markObject(registration->cls);
        }
    }
    for (const auto& [traits, alias] : m_aliasOfTraits)
        gc->markObject(alias);
}

void Toplevel::setClass(ClassIndex index, ClassClosure* cls)
{
    tbgc::gcStoreCountedRef(
        m_core->gc(), nullptr, &m_roots.classes[index], reinterpret_cast<uintptr_t>(static_cast<tbgc::RCObject*>(cls)));
}

Toplevel& raisingToplevel(Toplevel* toplevel)
{
    if (!toplevel)
        fatalStop("a script error was raised where no toplevel exists");
    return *toplevel;
}

DomainEnv* Toplevel::domainEnv() const
{
    return m_roots.builtinPoolEnv ? m_roots.builtinPoolEnv->domainEnv() : nullptr;
}

// ---- what the player's toplevel answers for its platform ----

uint32_t Toplevel::codePageOfCharSet(String*) { return 0; }

namespace {

bool isUtf16CodePage(uint32_t codePage)
{
    return codePage == tapestry::kCodePageUtf16LE || codePage == tapestry::kCodePageUtf16BE;
}

struct SysFree {
    void operator()(void* block) const { tbgc::sysFree(block); }
};

} // namespace

uint32_t Toplevel::multiByteReadLength(uint32_t codePage, uint32_t length)
{
    return isUtf16CodePage(codePage) ? length & ~1u : length;
}

String* Toplevel::readMultiByte(const uint8_t* bytes, uint32_t length, uint32_t codePage)
{
    length = multiByteReadLength(codePage, length);
    // The code-page layer reads up to a terminating zero: the bytes go into a zero-filled block one
    // unit longer, aligned for UTF-16.
    std::vector<char16_t> block(length / 2 + 2, u'\0');
    if (length)
        std::memcpy(block.data(), bytes, length);
    std::unique_ptr<char16_t, SysFree> text(
        tapestry::codePageToUtf16(reinterpret_cast<const char*>(block.data()), static_cast<int32_t>(codePage)));
    return m_core->newStringUTF16(text.get(), utf16Length(text.get()));
}

void Toplevel::writeMultiByte(String* text, uint32_t codePage, std::string& out)
{
    Utf16StringBuffer units(text);
    std::unique_ptr<char, SysFree> bytes(tapestry::utf16ToCodePage(units.data(), static_cast<int32_t>(codePage)));
    size_t length = isUtf16CodePage(codePage)
        ? static_cast<size_t>(utf16Length(reinterpret_cast<const char16_t*>(bytes.get()))) * 2
        : std::strlen(bytes.get());
    out.assign(bytes.get(), length);
}

String* Toplevel::decodeLegacyText(const char*) { return nullptr; }

Toplevel* Toplevel::toplevelOf(BaseObject*) { return this; }

// ---- the builtin classes ----

void Toplevel::setBuiltinClasses(ClassManifest* manifest) { m_roots.builtinClasses = manifest; }

ClassClosure* Toplevel::builtinClass(uint32_t number)
{
    ClassManifest* manifest = m_roots.builtinClasses;
    if (!manifest)
        fatalStop("a builtin class was asked for before the builtin classes exist");
    return manifestClass(manifest, number);
}

ClassClosure* Toplevel::manifestClass(ClassManifest* manifest, uint32_t number)
{
    if (ClassClosure* cls = manifest->entry(number))
        return cls;
    MethodEnv* libraryScript = manifest->scriptEnv();
    PoolObject* pool = libraryScript->method()->pool();
    if (number >= manifest->count() || number >= pool->classCount())
        fatalStop("class number beyond the library's classes");
    Traits* itraits = pool->getClassTraits(number)->instanceTraits();
    Multiname name(itraits->ns(), itraits->name());
    MethodEnv* scriptEnv = m_core->domainMgr()->findScriptEnvForPool(pool, libraryScript->domainEnv(), name);
    if (!scriptEnv || scriptEnv == DomainMgr::ambiguousScriptEnv() || !scriptEnv->isScriptEnv())
        fatalStop("a library class has no script that defines it");
    // The defining script runs first when it has not yet, as for any definition's lookup.
    BaseObject* global = static_cast<ScriptEnv*>(scriptEnv)->ensureGlobal();
    Atom value = lookupGetProperty(global->toAtom(), &name, global->vtable());
    ClassClosure* cls = atomIsObject(value) && !atomIsNull(value) ? atomObject(value)->asClassClosure() : nullptr;
    if (!cls)
        fatalStop("a library class is missing from its script");
    manifest->setIfEmpty(number, cls);
    return cls;
}

// ---- errors ----

void Toplevel::raise(ErrorKind errorKind, int32_t id, std::vector<std::string> arguments) const
{
    if (!m_errorClassesReady || !m_roots.builtinClasses) {
        VmError error(m_core, errorKind, id, std::move(arguments));
        if (errorKind == ErrorKind::VerifyError && m_core && m_core->abortOnVerifyFailure()) {
            std::string line = "VERIFY FAILED: " + error.message() + "\n";
            platformPrint(line.c_str());
            std::exit(1);
        }
        throw error;
    }
    String* texts[3] = {};
    for (size_t i = 0; i < 3 && i < arguments.size(); ++i) {
        if (!arguments[i].empty())
            texts[i] = m_core->newStringUTF8(arguments[i].data(), static_cast<int32_t>(arguments[i].size()));
    }
    if (errorKind == ErrorKind::VerifyError && m_core->abortOnVerifyFailure()) {
        std::string line = "VERIFY FAILED: ";
        appendStringText(line, m_core->formatErrorMessage(id, texts[0], texts[1], texts[2]));
        line += '\n';
        platformPrint(line.c_str());
        std::exit(1);
    }
    auto* self = const_cast<Toplevel*>(this);
    m_core->throwErrorV(self->builtinClass(static_cast<uint32_t>(errorKind)), id, texts[0], texts[1], texts[2]);
}

void Toplevel::throwError(int32_t id, std::string first) const { raise(ErrorKind::Error, id, { std::move(first) }); }

void Toplevel::throwVerifyError(int32_t id, std::string first, std::string second, std::string third) const
{
    raise(ErrorKind::VerifyError, id, { std::move(first), std::move(second), std::move(third) });
}

void Toplevel::throwReferenceError(int32_t id, const Multiname& name, const Traits* traits) const
{
    raise(ErrorKind::ReferenceError, id, { name.format(), traits ? traits->printName() : std::string() });
}

void Toplevel::throwReferenceError(int32_t id, const String* name, const Traits* traits) const
{
    std::string text;
    appendStringText(text, name);
    raise(ErrorKind::ReferenceError, id, { std::move(text), traits ? traits->printName() : std::string() });
}

void Toplevel::throwTypeError(int32_t id, std::string first, std::string second) const
{
    raise(ErrorKind::TypeError, id, { std::move(first), std::move(second) });
}

void Toplevel::throwTypeError(int32_t id, std::string first, std::string second, std::string third) const
{
    raise(ErrorKind::TypeError, id, { std::move(first), std::move(second), std::move(third) });
}

void Toplevel::throwEvalError(int32_t id) const { raise(ErrorKind::EvalError, id, {}); }
void Toplevel::throwSyntaxError(int32_t id) const { raise(ErrorKind::SyntaxError, id, {}); }

void Toplevel::throwURIError(int32_t id, std::string first) const
{
    raise(ErrorKind::URIError, id, { std::move(first) });
}

void Toplevel::throwTypeErrorNamed(int32_t id, const char* name) const
{
    raise(ErrorKind::TypeError, id,
        { Multiname::formatQName(m_core->publicNamespace(), m_core->internConstantString(name)) });
}

void Toplevel::throwNullArgument(const char* name) const { throwTypeErrorNamed(kErrorNullParameter, name); }

void Toplevel::throwArgumentError(int32_t id, std::string first, std::string second, std::string third) const
{
    raise(ErrorKind::ArgumentError, id, { std::move(first), std::move(second), std::move(third) });
}

void Toplevel::throwArgumentErrorNamed(int32_t id, const char* name) const
{
    raise(ErrorKind::ArgumentError, id, { name });
}

void Toplevel::throwRangeError(int32_t id, std::string first, std::string second, std::string third) const
{
    raise(ErrorKind::RangeError, id, { std::move(first), std::move(second), std::move(third) });
}

void Toplevel::throwIOError(int32_t id) const { raise(ErrorKind::IOError, id, {}); }
void Toplevel::throwMemoryError(int32_t id) const { raise(ErrorKind::MemoryError, id, {}); }
void Toplevel::throwEOFError(int32_t id) const { raise(ErrorKind::EOFError, id, {}); }
void Toplevel::throwIllegalOperationError(int32_t id) const { raise(ErrorKind::IllegalOperationError, id, {}); }

void Toplevel::throwNullOrUndefined(Atom atom) const
{
    throwTypeError(atomIsUndefined(atom) ? kErrorUndefinedTermAccess : kErrorNullObjectAccess);
}

// ---- types ----

namespace {

// The traits that serve a non-null atom: an object's own, the builtin type of a primitive.
const Traits* traitsServing(MvmCore* core, Atom atom)
{
    const BuiltinTraits& builtins = core->builtinTraits();
    switch (atomKind(atom)) {
    case kAtomObject:
        return atomObject(atom)->traits();
    case kAtomString:
        return builtins.stringTraits;
    case kAtomNamespace:
        return builtins.namespaceTraits;
    case kAtomBoolean:
        return builtins.booleanTraits;
    case kAtomInteger:
        return builtins.intTraits;
    default:
        return builtins.numberTraits;
    }
}

// The class number of a primitive's class.
uint32_t primitiveClassNumber(Atom atom)
{
    switch (atomKind(atom)) {
    case kAtomString:
        return kClassString;
    case kAtomNamespace:
        return kClassNamespace;
    case kAtomBoolean:
        return kClassBoolean;
    default:
        return kClassNumber;
    }
}

// A name without attribute or run-time parts, with a name and a public namespace (or a set
// holding one).
bool isPlainPublicName(const Multiname* name)
{
    if (name->isAttribute() || name->isRuntimeName() || name->isRuntimeNamespace() || !name->name())
        return false;
    for (uint32_t i = 0; i < name->namespaceCount(); ++i) {
        if (name->getNamespace(i)->isPublic())
            return true;
    }
    return false;
}

bool isXmlObject(Atom atom)
{
    if (!atomIsObject(atom) || atomIsNull(atom))
        return false;
    const Traits* traits = atomObject(atom)->traits();
    return traits && (traits->builtinType() == BuiltinType::XML || traits->builtinType() == BuiltinType::XMLList);
}

BaseObject* objectOrNull(Atom atom) { return atomIsObject(atom) && !atomIsNull(atom) ? atomObject(atom) : nullptr; }

Atom callGetter(VTable* vtable, uint32_t dispatchId, Atom receiver)
{
    Atom argv[1] = { receiver };
    return vtable->methodEnv(dispatchId)->coerceEnter(0, argv);
}

// The object is a class or a function: what instanceof and construction accept.
bool isClassOrFunction(MvmCore* core, const BaseObject* object)
{
    const BuiltinTraits& builtins = core->builtinTraits();
    const Traits* traits = object ? object->traits() : nullptr;
    return traits
        && ((builtins.classTraits && traits->isSubtypeOf(builtins.classTraits))
            || (builtins.functionTraits && traits->isSubtypeOf(builtins.functionTraits)));
}

} // namespace

Atom Toplevel::coerce(Atom atom, Traits* type) const
{
    if (!type)
        return atom;
    switch (type->builtinType()) {
    case BuiltinType::Boolean:
        return atomToBooleanAtom(atom);
    case BuiltinType::Int:
        return intAtom(m_core, atomToInt32(atom));
    case BuiltinType::Uint:
        return uintAtom(m_core, atomToUint32(atom));
    case BuiltinType::Number:
        return numberAtom(m_core, atomToNumber(atom));
    case BuiltinType::String:
        return atomIsNullOrUndefined(atom) ? nullStringAtom : stringAtom(atomToString(m_core, atom));
    case BuiltinType::Object:
        return atomIsUndefined(atom) ? nullObjectAtom : atom;
    default:
        break;
    }
    if (atomIsNullOrUndefined(atom))
        return type->builtinType() == BuiltinType::Void ? undefinedAtom : nullObjectAtom;
    const Traits* own = traitsServing(m_core, atom);
    if (own && own->isSubtypeOf(type))
        return atom;
    throwTypeError(kErrorTypeCoercionFailed, atomText(atom), type->printName());
}

Binding Toplevel::getBinding(Traits* traits, const Multiname* name) const
{
    if (!traits || name->isAttribute() || name->isRuntimeNamespace() || name->isRuntimeName() || !name->name()
        || !name->namespaceCount())
        return kBindNone;
    TraitsBindings* bindings = traits->getTraitsBindings();
    if (!name->isNamespaceSet())
        return bindings->find(name->name(), name->getNamespace(0));
    for (const TraitsBindings* b = bindings; b; b = b->base()) {
        Binding found = b->map()->getByNamespaceSet(name->name(), name->namespaceSet());
        if (found == BindingTable::ambiguous())
            throwTypeError(kErrorAmbiguousBinding, name->format());
        if (found)
            return found;
    }
    return kBindNone;
}

Binding Toplevel::getBindingAndDeclarer(Traits* traits, const Multiname* name, Traits*& declarer) const
{
    Binding binding = getBinding(traits, name);
    declarer = binding ? traits : nullptr;
    for (Traits* base = traits ? traits->base() : nullptr; binding && base; base = base->base()) {
        if (getBinding(base, name) != binding)
            break;
        declarer = base;
    }
    return binding;
}

BaseObject* Toplevel::primitivePrototype(Atom atom) { return builtinClass(primitiveClassNumber(atom))->prototype(); }

BaseObject* Toplevel::prototypeOfAtom(Atom atom)
{
    if (atomIsNullOrUndefined(atom))
        throwNullOrUndefined(atom);
    if (atomIsObject(atom))
        return atomObject(atom)->delegate();
    return primitivePrototype(atom);
}

Traits* Toplevel::traitsOfAtom(Atom atom)
{
    if (atomIsNullOrUndefined(atom)) {
        if (!m_errorClassesReady)
            throwVerifyError(kErrorCorruptAbcData);
        throwNullOrUndefined(atom);
    }
    return const_cast<Traits*>(traitsServing(m_core, atom));
}

VTable* Toplevel::toVTable(Atom atom)
{
    if (atomIsNullOrUndefined(atom))
        throwNullOrUndefined(atom);
    if (atomIsObject(atom))
        return atomObject(atom)->vtable();
    return builtinClass(primitiveClassNumber(atom))->ivtable();
}

VTable* vtableOfAtom(MethodEnv* env, Atom atom) { return env->toplevel()->toVTable(atom); }

Traits* Toplevel::classOperandTraits(Atom atom)
{
    if (atomIsNullOrUndefined(atom))
        throwNullOrUndefined(atom);
    if (BaseObject* object = objectOrNull(atom)) {
        if (Traits* instance = object->traits() ? object->traits()->instanceTraits() : nullptr)
            return instance;
    }
    throwTypeError(kErrorOperatorRightNotClass);
}

Atom Toplevel::instanceOf(Atom value, Atom type)
{
    BaseObject* typeObject = objectOrNull(type);
    if (!isClassOrFunction(m_core, typeObject) || !typeObject->asClassClosure())
        throwTypeError(kErrorInstanceofRightNotClassOrFunction);
    // null and undefined are instances of nothing; undefined has no prototype to walk from.
    if (value < kAtomUndefined || atomIsUndefined(value))
        return falseAtom;
    BaseObject* prototype = typeObject->asClassClosure()->prototype();
    for (BaseObject* object = prototypeOfAtom(value); object; object = object->delegate()) {
        if (object == prototype)
            return trueAtom;
    }
    return falseAtom;
}

bool Toplevel::in(Atom name, Atom object)
{
    Traits* traits = traitsOfAtom(object);
    BaseObject* start = atomIsObject(object) ? atomObject(object) : primitivePrototype(object);
    Atom dynamicKey;
    if (atomIsObject(name) && usesIndirectTable(object)) {
        // An object that keeps its properties by atom (a Dictionary) is asked with the key itself;
        // its delegates know names only.
        if (start->hasAtomProperty(name))
            return true;
        start = start->delegate();
        dynamicKey = dynamicPropertyKey(m_core->atomToInternedString(name));
    } else {
        if (atomIsInteger(name) && atomIntegerValue(name) >= 0)
            return start->hasUintProperty(static_cast<uint32_t>(atomIntegerValue(name)));
        String* key = m_core->atomToInternedString(name);
        Multiname publicName(m_core->findPublicNamespace(), key);
        if (getBinding(traits, &publicName) != kBindNone)
            return true;
        dynamicKey = dynamicPropertyKey(key);
    }
    for (BaseObject* o = start; o; o = o->delegate()) {
        if (o->hasAtomProperty(dynamicKey))
            return true;
    }
    return false;
}

// ---- E4X names ----

Atom Toplevel::attributeName(Atom value)
{
    if (atomIsNullOrUndefined(value) || atomIsBoolean(value) || atomIsNumber(value))
        throwTypeError(kErrorUndefinedTermAccess);
    if (BaseObject* qname = asQName(value)) {
        if (m_core->builtinServices().qnameIsAttribute(qname))
            return value;
    }
    return m_core->builtinServices().newAttributeQName(this, value)->toAtom();
}

// ---- late-bound access ----

Atom Toplevel::lookupGetProperty(Atom receiver, const Multiname* name, VTable* vtable)
{
    Binding binding = getBinding(vtable->traits(), name);
    uint32_t index = bindingIndex(binding);
    switch (bindingKind(binding)) {
    case kBindNone:
        if (atomIsObject(receiver))
            return atomObject(receiver)->getMultinameProperty(name);
        if (isPlainPublicName(name)) {
            Atom key = dynamicPropertyKey(name->name());
            for (BaseObject* o = primitivePrototype(receiver); o; o = o->delegate()) {
                Atom value;
                if (o->getOwnDynamicProperty(key, value))
                    return value;
            }
        }
        throwReferenceError(kErrorPropertyNotFound, *name, vtable->traits());
    case kBindMethod:
        if (isXmlObject(receiver) && isPlainPublicName(name))
            return atomObject(receiver)->getMultinameProperty(name);
        return core()->builtinServices().newMethodClosure(this, vtable->methodEnv(index), receiver)->toAtom();
    case kBindVar:
    case kBindConst:
        return atomObject(receiver)->getSlotAtom(index);
    case kBindGet:
    case kBindGetSet:
        return callGetter(vtable, index, receiver);
    case kBindSet:
        throwReferenceError(kErrorReadOfWriteOnlyProperty, *name, vtable->traits());
    default:
        return undefinedAtom;
    }
}

void Toplevel::lookupSetProperty(Atom receiver, const Multiname* name, Atom value, VTable* vtable)
{
    setPropertyWithBinding(receiver, name, value, vtable, getBinding(vtable->traits(), name));
}

void Toplevel::setPropertyWithBinding(Atom receiver, const Multiname* name, Atom value, VTable* vtable, Binding binding)
{
    uint32_t index = bindingIndex(binding);
    switch (bindingKind(binding)) {
    case kBindNone:
        if (atomIsObject(receiver)) {
            atomObject(receiver)->setMultinameProperty(name, value);
            return;
        }
        throwReferenceError(kErrorCannotCreateProperty, *name, vtable->traits());
    case kBindMethod:
        if (isXmlObject(receiver) && isPlainPublicName(name)) {
            atomObject(receiver)->setMultinameProperty(name, value);
            return;
        }
        throwReferenceError(kErrorAssignToMethod, *name, vtable->traits());
    case kBindVar:
        atomObject(receiver)->coerceAndSetSlot(index, value);
        return;
    case kBindConst:
    case kBindGet:
        throwReferenceError(kErrorWriteToReadOnlyProperty, *name, vtable->traits());
    case kBindSet:
    case kBindGetSet: {
        Atom argv[2] = { receiver, value };
        vtable->methodEnv(index + 1)->coerceEnter(1, argv);
        return;
    }
    default:
        return;
    }
}

void Toplevel::initProperty(MethodEnv* env, Atom receiver, const Multiname* name, Atom value, VTable* vtable)
{
    Traits* declarer = nullptr;
    Binding binding = getBindingAndDeclarer(vtable->traits(), name, declarer);
    if (bindingKind(binding) == kBindConst) {
        if (env->method() != declarer->init())
            throwReferenceError(kErrorWriteToReadOnlyProperty, *name, vtable->traits());
        atomObject(receiver)->coerceAndSetSlot(bindingIndex(binding), value);
        return;
    }
    setPropertyWithBinding(receiver, name, value, vtable, binding);
}

Atom Toplevel::callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable)
{
    return callProperty(receiver, name, argc, argv, vtable, getCallBinding(vtable->traits(), name));
}

Atom Toplevel::callProperty(
    Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable, Binding binding)
{
    uint32_t index = bindingIndex(binding);
    Atom function = undefinedAtom;
    switch (bindingKind(binding)) {
    case kBindMethod:
        argv[0] = receiver;
        return vtable->methodEnv(index)->coerceEnter(argc, argv);
    case kBindVar:
    case kBindConst:
        function = atomObject(receiver)->getSlotAtom(index);
        break;
    case kBindGet:
    case kBindGetSet:
        function = callGetter(vtable, index, receiver);
        break;
    case kBindSet:
        throwReferenceError(kErrorReadOfWriteOnlyProperty, *name, vtable->traits());
    default:
        if (atomIsObject(receiver))
            return atomObject(receiver)->callProperty(name, argc, argv);
        if (!atomIsNullOrUndefined(receiver))
            function = primitivePrototype(receiver)->getMultinameProperty(name);
        break;
    }
    if (!objectOrNull(function))
        throwTypeError(kErrorNotAFunction, "value");
    return atomObject(function)->call(argc, argv);
}

Atom Toplevel::constructProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable)
{
    Binding binding = getBinding(vtable->traits(), name);
    uint32_t index = bindingIndex(binding);
    Atom constructor = undefinedAtom;
    switch (bindingKind(binding)) {
    case kBindMethod: {
        std::string method;
        appendStringText(method, vtable->methodEnv(index)->method()->getMethodName());
        throwTypeError(kErrorCallMethodAsConstructor, method);
    }
    case kBindVar:
    case kBindConst: {
        constructor = atomObject(receiver)->getSlotAtom(index);
        BaseObject* object = objectOrNull(constructor);
        if (!isClassOrFunction(m_core, object)) {
            if (!(m_core->currentCompatibilityFlags() & kCompatibilityConstructAnyObject))
                throwTypeError(kErrorNotAConstructor, name->format());
            if (!object)
                throwTypeError(kErrorInstantiateNonConstructor);
        }
        break;
    }
    case kBindGet:
    case kBindGetSet:
        constructor = callGetter(vtable, index, receiver);
        break;
    case kBindSet:
        throwReferenceError(kErrorReadOfWriteOnlyProperty, *name, vtable->traits());
    default: {
        BaseObject* object = atomIsObject(receiver) ? objectOrNull(receiver) : primitivePrototype(receiver);
        if (!object)
            throwNullOrUndefined(receiver);
        argv[0] = object->toAtom();
        constructor = object->getMultinameProperty(name);
        break;
    }
    }
    if (!objectOrNull(constructor))
        throwTypeError(kErrorInstantiateNonConstructor);
    return atomObject(constructor)->construct(argc, argv);
}

bool Toplevel::hasProperty(Atom receiver, const Multiname* name, VTable* vtable)
{
    Binding binding = getBinding(vtable->traits(), name);
    if (binding != kBindNone)
        return bindingKind(binding) != 4;
    if (!isPlainPublicName(name))
        return false;
    BaseObject* start = atomIsObject(receiver) ? objectOrNull(receiver) : primitivePrototype(receiver);
    for (BaseObject* o = start; o; o = o->delegate()) {
        if (o->hasMultinameProperty(name))
            return true;
    }
    return false;
}

bool Toplevel::deleteProperty(Atom receiver, const Multiname* name, VTable* vtable)
{
    if (getBinding(vtable->traits(), name) != kBindNone)
        return false;
    BaseObject* object = objectOrNull(receiver);
    return object ? object->deleteMultinameProperty(name) : false;
}

Atom Toplevel::getPublicProperty(Atom object, const char* name)
{
    Multiname publicName(m_core->findPublicNamespace(), m_core->internStringLatin1(name));
    return lookupGetProperty(object, &publicName, toVTable(object));
}

void Toplevel::setPublicProperty(Atom object, const char* name, Atom value)
{
    Multiname publicName(m_core->findPublicNamespace(), m_core->internStringLatin1(name));
    lookupSetProperty(object, &publicName, value, toVTable(object));
}

// ---- class aliases ----

namespace {

void storeCounted(tbgc::GC* gc, void* slot, const void* object)
{
    tbgc::gcStoreCountedRef(gc, nullptr, slot, reinterpret_cast<uintptr_t>(object));
}

} // namespace

void Toplevel::releaseAliases()
{
    for (auto& [alias, registrations] : m_aliases) {
        for (auto& registration : registrations)
            tbgc::gcReleaseSlot(&registration->cls);
        String* key = alias;
        tbgc::gcReleaseSlot(&key);
    }
    for (auto& [traits, alias] : m_aliasOfTraits)
        tbgc::gcReleaseSlot(&alias);
    m_aliases.clear();
    m_aliasOfTraits.clear();
}

Toplevel::AliasRegistration& Toplevel::aliasRegistration(AliasRegistrations& registrations, tbgc::GCWeakRef* domain)
{
    for (auto& registration : registrations) {
        if (registration->domain == domain)
            return *registration;
    }
    registrations.push_back(std::make_unique<AliasRegistration>());
    registrations.back()->domain = domain;
    return *registrations.back();
}

void Toplevel::registerClassAlias(String* alias, ClassClosure* cls)
{
    if (!cls)
        throwNullArgument("classObject");
    if (!alias)
        throwNullArgument("aliasName");
    if (alias->length() == 0)
        throwArgumentErrorNamed(kErrorEmptyStringParameter, "aliasName");
    tbgc::GC* gc = m_core->gc();
    alias = m_core->internString(alias);
    if (ClassClosure* previous = lookupClassAlias(alias, true)) {
        if (auto found = m_aliasOfTraits.find(previous->ivtable()->traits()); found != m_aliasOfTraits.end()) {
            tbgc::gcReleaseSlot(&found->second);
            m_aliasOfTraits.erase(found);
        }
    }
    auto [entry, added] = m_aliases.try_emplace(alias);
    if (added) {
        String* counted = nullptr;
        storeCounted(gc, &counted, alias); // the map's key holds a count
    }
    DomainEnv* domain = domainEnv();
    for (tbgc::GCWeakRef* key : { domain ? gc->getWeakRef(domain) : nullptr, static_cast<tbgc::GCWeakRef*>(nullptr) })
        storeCounted(gc, &aliasRegistration(entry->second, key).cls, cls);
    String*& traitsAlias = m_aliasOfTraits[cls->ivtable()->traits()];
    storeCounted(gc, &traitsAlias, alias);
}

ClassClosure* Toplevel::lookupClassAlias(String* alias, bool nearestOnly)
{
    if (!alias)
        return nullptr;
    auto entry = m_aliases.find(m_core->internString(alias));
    if (entry == m_aliases.end())
        return nullptr;
    auto registeredFor = [&](const void* domain) -> ClassClosure* {
        for (const auto& registration : entry->second) {
            if (registration->domain && registration->domain->get() == domain)
                return registration->cls;
        }
        return nullptr;
    };
    CodeContext* context = m_core->currentCodeContext();
    if (DomainEnv* current = context ? context->domainEnv() : domainEnv()) {
        uint32_t searched = nearestOnly ? 1 : current->chainLength();
        for (uint32_t i = 0; i < searched; ++i) {
            if (ClassClosure* cls = registeredFor(current->chainAt(i)))
                return cls;
        }
    }
    if (nearestOnly)
        return nullptr;
    for (const auto& registration : entry->second) {
        if (!registration->domain)
            return registration->cls;
    }
    return nullptr;
}

ClassClosure* Toplevel::getClassByAlias(String* alias)
{
    ClassClosure* cls = lookupClassAlias(alias);
    return cls ? cls : objectClass();
}

ClassClosure* Toplevel::getClassByAliasStrict(String* alias)
{
    if (!alias)
        throwNullArgument("aliasName");
    if (alias->length() == 0)
        throwArgumentErrorNamed(kErrorEmptyStringParameter, "aliasName");
    if (ClassClosure* cls = lookupClassAlias(alias))
        return cls;
    throwReferenceError(kErrorClassNotFound, alias);
}

String* Toplevel::aliasNameOfTraits(const Traits* traits)
{
    auto found = m_aliasOfTraits.find(traits);
    return found != m_aliasOfTraits.end() ? found->second : m_core->emptyString();
}

// ---- objects the player calls into ----

bool Toplevel::isFunctionObject(BaseObject* object)
{
    const Traits* function = m_core->builtinTraits().functionTraits;
    return object && function && isType(object->toAtom(), function);
}

CodeContext* Toplevel::codeContextOfFunction(BaseObject* object)
{
    return isFunctionObject(object) ? object->functionCodeContext() : nullptr;
}

CodeContext* Toplevel::codeContextOfObject(BaseObject* object)
{
    if (!object || isFunctionObject(object))
        return nullptr;
    const Traits* traits = object->traits();
    if (traits && (traits->posKind() == TraitsPosKind::Catch || traits->posKind() == TraitsPosKind::Activation))
        return nullptr;
    MethodEnv* init = object->vtable()->init();
    if (!init || !init->scope() || !init->scope()->abcEnv())
        return nullptr;
    return init->scope()->abcEnv()->codeContext();
}

Atom Toplevel::callObjectAtom(Atom atom, int32_t argc, Atom* argv)
{
    BaseObject* object = objectOrNull(atom);
    if (!object)
        throwTypeError(kErrorNotAFunction, "value");
    return object->call(argc, argv);
}

Atom Toplevel::callScriptObject(BaseObject* object, int32_t argc, Atom* argv)
{
    return callObjectAtom(object ? object->toAtom() : nullObjectAtom, argc, argv);
}

Atom Toplevel::callScriptObjectNoArgs(BaseObject* object)
{
    Atom receiver = nullObjectAtom;
    return callScriptObject(object, 0, &receiver);
}

// ---- objects shared between workers ----

void Toplevel::registerSharedObject(const void* key, SharedObjectFactory* factory)
{
    if (!atomIsUndefined(m_sharedObjects.lookup(key)))
        return;
    BaseObject* object = factory->createSharedObject(this);
    m_sharedObjects.registerObject(key, object->toAtom());
}

BaseObject* Toplevel::lookupSharedObject(const void* key)
{
    return static_cast<BaseObject*>(m_sharedObjects.find(key));
}

uint32_t Toplevel::readU30(const uint8_t*& position) const
{
    uint32_t value = readU32(position);
    if (value >= (1u << 30))
        throwVerifyError(kErrorCorruptAbcData);
    return value;
}

// ---- the object encodings ----

Atom Toplevel::readObject(uint32_t objectEncoding, void* input)
{
    if (objectEncoding < 3)
        throwArgumentErrorNamed(kErrorInvalidArgumentValue, "objectEncoding");
    return core()->builtinServices().readAmf3(this, input);
}

void Toplevel::writeObject(uint32_t objectEncoding, void* output, Atom value)
{
    if (objectEncoding < 3)
        throwArgumentErrorNamed(kErrorInvalidArgumentValue, "objectEncoding");
    core()->builtinServices().writeAmf3(this, output, value);
}

} // namespace mvmplus
