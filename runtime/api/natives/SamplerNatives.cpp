// The natives of lumen.sampler and lumen.trace. The trace natives act through the VM core's
// debugger, the sampler natives through its sampler (most of them only for code of a trusted
// sandbox); without them every native gives its empty value and changes nothing.

#include "generated/api/ApiLibrary/Ids/DeleteObjectSample.h"
#include "generated/api/ApiLibrary/Ids/NewObjectSample.h"
#include "generated/api/ApiLibrary/Ids/Sample.h"
#include "generated/api/ApiLibrary/Ids/StackFrame.h"
#include "generated/api/ApiLibrary/NewObjectSample.h"
#include "generated/api/ApiLibrary/Objects/DeleteObjectSample.h"
#include "generated/api/ApiLibrary/Objects/StackFrame.h"
#include "generated/api/ApiLibrary/Trace.h"
#include "generated/api/ApiLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/SamplerObjects.h"
#include "runtime/api/natives/SystemClass.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/builtins/QNameClass.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MultinameTable.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/Sampler.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/core/VmDebugger.h"

#include <algorithm>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::String;

// ---- the member-name iterator ----

MemberNameIterator* MemberNameIterator::create(mvmplus::Toplevel* toplevel, mvmplus::Traits* traits)
{
    // The iterator has no script class of its own. It borrows Object's vtable and prototype, so
    // script code sees a plain Object while the virtual nextNameIndex, nextName and nextValue
    // overrides supply the names.
    mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
    // Object's traits state a size that the VM may rely on, and the C++ class adds its own fields,
    // so the block must hold the larger of the two.
    size_t size = std::max<size_t>(sizeof(MemberNameIterator), vtable->traits()->totalSize());
    auto* made = ::new (BaseObject::allocate(toplevel->core()->gc(), size))
        MemberNameIterator(vtable, toplevel->objectClass()->prototype());
    // The inherited constructors take just the vtable and the delegate, so the type to walk is set
    // afterwards. Until then tableAt gives null and there is nothing to iterate.
    made->m_traits = traits;
    return made;
}

MemberNameIterator::~MemberNameIterator() { m_traits = nullptr; }

bool MemberNameIterator::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The one extra reference is marked in the first step. The cursor goes on to the base
    // unchanged, so later steps of a trace cut into pieces do not mark it again.
    if (cursor == 0)
        gc->markObject(m_traits.get());
    return BaseObject::gcTrace(gc, cursor);
}

// Walks from the type's own bindings down the base chain: level 0 is the type itself, level 1 its
// base, and so on. Null means no traits, no bindings or a level past the last base, which advance
// takes as the end. The walk is repeated on each call, so no binding pointer is kept between
// steps.
const mvmplus::BindingTable* MemberNameIterator::tableAt(uint32_t level) const
{
    mvmplus::Traits* traits = m_traits.get();
    mvmplus::TraitsBindings* bindings = traits ? traits->getTraitsBindings() : nullptr;
    for (uint32_t i = 0; bindings && i < level; ++i)
        bindings = bindings->base();
    return bindings ? bindings->map() : nullptr;
}

// Steps to the name after index and returns its number, or 0 at the end. With two own names and
// one inherited name, indexes 0, 1 and 2 return 1, 2 and 3. The last of these steps finds level 0
// used up and moves to level 1. Index 3 then finds no further level and returns 0.
int32_t MemberNameIterator::nextNameIndex(int32_t index)
{
    // Index n stands for the n-th name: every level's own names, then its base's.
    if (index != m_lastIndex) {
        // The caller is not continuing from the last step, for instance because a second loop
        // starts again at 0. The cursor goes back to the start and skips index names, which costs
        // time in proportion to index, while a loop in sequence moves one step.
        m_level = 0;
        m_entry = 0;
        for (int32_t i = 0; i < index; ++i) {
            if (!advance())
                return 0;
        }
    }
    if (!advance())
        return 0;
    // Set after a successful advance, so that it numbers the entry the cursor is on. nextValue
    // relies on this pairing.
    m_lastIndex = index + 1;
    return m_lastIndex;
}

// Moves the cursor, m_level and m_entry, to the next occupied entry, going down to the base when a
// level is used up. A type without members of its own is passed over by the loop. At the end the
// cursor stays on the level that has no table, so further calls return false as well.
bool MemberNameIterator::advance()
{
    for (;;) {
        const mvmplus::BindingTable* table = tableAt(m_level);
        if (!table)
            return false;
        // Entry 0 means before the first entry when passed in and no more entries when returned,
        // which is why a new level starts with m_entry at 0.
        uint32_t next = table->nextOccupiedIndex(m_entry);
        if (next) {
            m_entry = next;
            return true;
        }
        ++m_level;
        m_entry = 0;
    }
}

// Answers for the entry that nextNameIndex has just reached, so the two must be called in turn
// with the same index. Any other index gives undefined and leaves the cursor where it is.
Atom MemberNameIterator::nextValue(int32_t index)
{
    // m_lastIndex starts at 0, so an index of 0 would match before the first step, when the cursor
    // is on no entry yet. The second test refuses it.
    if (index != m_lastIndex || index <= 0)
        return mvmplus::undefinedAtom;
    const mvmplus::BindingTable* table = tableAt(m_level);
    if (!table)
        return mvmplus::undefinedAtom;
    auto* qnames = static_cast<mvmplus::QNameClass*>(toplevel()->builtinClass(mvmplus::kClassQName));
    mvmplus::String* name = table->nameAt(m_entry);
    // A binding may have no name string. It is passed on as the null string, so the QName is still
    // made and keeps its namespace.
    return qnames->newQName(table->namespaceAt(m_entry), name ? mvmplus::stringAtom(name) : mvmplus::nullStringAtom)
        ->toAtom();
}

// A for-in therefore yields the same QName objects as a for-each, not plain strings.
Atom MemberNameIterator::nextName(int32_t index) { return nextValue(index); }

// ---- the record of a new-object sample ----

NewObjectSampleObject::NewObjectSampleObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : SampleObject(vtable, delegate)
{
    // The type stays null until sampleObject stores one, and a sample of an internal allocation
    // keeps it null.
    m_slots.type = nullptr;
    m_slots.id = 0;
}

NewObjectSampleObject::~NewObjectSampleObject()
{
    // sampleObject fills this slot through the collector's counted store, so the reference is
    // given back here through the collector too.
    tbgc::gcReleaseSlot(&m_slots.type);
    m_object = nullptr;
}

bool NewObjectSampleObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // For the sampled object it is the weak reference record that is marked, not the object behind
    // it. Marking the object itself would let a kept sample hold its object alive and change the
    // memory use being measured.
    if (cursor == 0) {
        gc->markObject(m_slots.type);
        gc->markObject(m_object.get());
    }
    return SampleObject::gcTrace(gc, cursor);
}

// Takes an atom apart into a weak reference and a kind. Objects, strings, namespaces and doubles
// live on the heap and can be referred to weakly. Anything else, such as an integer or undefined,
// clears the reference, and object() then answers undefined.
void NewObjectSampleObject::setObject(Atom object)
{
    m_object = mvmplus::atomIsObject(object) || mvmplus::atomIsString(object) || mvmplus::atomIsNamespace(object)
            || mvmplus::atomIsDouble(object)
        ? tbgc::gcGetWeakRef(mvmplus::atomPointer(object))
        : nullptr;
    // The weak reference holds the bare pointer without its tag bits, so the kind is kept beside
    // it for object() to join them again.
    m_objectKind = mvmplus::atomKind(object);
}

Atom NewObjectSampleObject::object() const
{
    // Both a sample that never had an object and one whose object has been collected end up with
    // null here, and callers cannot tell them apart.
    void* live = m_object ? m_object->get() : nullptr;
    return live ? reinterpret_cast<Atom>(live) | m_objectKind : mvmplus::undefinedAtom;
}

double sampledSize(Atom value)
{
    if (mvmplus::atomIsDouble(value))
        return 8;
    if (mvmplus::atomIsObject(value))
        return static_cast<double>(mvmplus::atomObject(value)->bytesUsed());
    if (mvmplus::atomIsString(value))
        return static_cast<double>(mvmplus::atomString(value)->bytesUsed());
    if (mvmplus::atomIsNamespace(value))
        return static_cast<double>(static_cast<mvmplus::Namespace*>(mvmplus::atomPointer(value))->bytesUsed());
    // Integers, booleans and undefined are among the values that reach this line, as they have no
    // heap block whose size could be asked for.
    return 4;
}

namespace {

// The script objects of the VM sampler's samples: Sample, NewObjectSample and DeleteObjectSample.
class SampleObjects {
public:
    explicit SampleObjects(PlayerToplevel* toplevel)
        : m_playerToplevel(toplevel)
    {
    }

    // The object of the sample at position, which moves past it; undefined when there is none. The
    // object is made with sampling paused, so that reading neither samples itself nor lets the
    // buffer fill and go while the record is read.
    Atom next(mvmplus::Sampler* sampler, const uint8_t*& position)
    {
        // The state is remembered so that a sampler which was already paused or stopped is not
        // started by reading from it.
        bool sampling = sampler->isSampling();
        if (sampling)
            sampler->pauseSampling();
        mvmplus::Sampler::SampleRecord sample;
        // readSample fills the record and moves position on. The frames and pointers in the record
        // are used right away, before sampling resumes.
        Atom made = sampler->readSample(position, sample) ? sampleObject(sample) : mvmplus::undefinedAtom;
        if (sampling)
            sampler->startSampling();
        return made;
    }

private:
    BaseObject* make(uint32_t number)
    {
        // The argument count is 0, yet argv has one element: the first slot is the receiver, here
        // the class itself, and is not counted.
        mvmplus::ClassClosure* cls = m_playerToplevel->apiClass(number);
        Atom argv[1] = { cls->toAtom() };
        return mvmplus::atomObject(cls->construct(0, argv));
    }
    // The slots are written from outside their class, so the store goes through the collector's
    // counted write. A plain assignment would leave the reference uncounted, while the object's
    // destructor still releases it.
    static void storeRef(void* slot, const void* value)
    {
        tbgc::gcStoreCountedRefAt(slot, reinterpret_cast<uintptr_t>(value));
    }
    // Null for an empty stack.
    mvmplus::ArrayObject* stackOf(const mvmplus::Sampler::SampleRecord& sample)
    {
        if (sample.depth == 0)
            return nullptr;
        mvmplus::ArrayObject* stack = mvmplus::ArrayClass::of(m_playerToplevel)->newArrayWithCapacity(sample.depth);
        for (uint32_t i = 0; i < sample.depth; ++i) {
            const mvmplus::Sampler::SampleFrame& frame = sample.frames[i];
            auto* made
                = static_cast<mvmplus::api::generated::StackFrameObject*>(make(mvmplus::api::ClassNumber::StackFrame));
            // A method word of 1 is a marker, not a pointer: the env word then holds the name
            // string itself. The test must come before the cast, as 1 cannot be read as a
            // MethodInfo.
            String* name = frame.method == 1 ? reinterpret_cast<String*>(frame.env)
                                             : reinterpret_cast<mvmplus::MethodInfo*>(frame.method)->getMethodName();
            storeRef(&made->m_slots.name, name);
            storeRef(&made->m_slots.file, reinterpret_cast<String*>(frame.file));
            // The slot is unsigned. Without the test a line of -1 would show as 4294967295; a line
            // of 0 or less is given as 0.
            made->m_slots.line = frame.line > 0 ? static_cast<uint32_t>(frame.line) : 0;
            stack->setUintProperty(i, made->toAtom());
        }
        return stack;
    }
    // Null on either side counts as no relation, so callers may pass the traits of an object
    // without checking them first.
    static bool derivesFrom(const mvmplus::Traits* traits, const mvmplus::Traits* base)
    {
        return traits && base && traits->isSubtypeOf(base);
    }
    // The class of a new-object sample's object. A string's or namespace's type word holds the
    // toplevel it was made under (this one's when none); any other holds the object's vtable, which
    // the sampler keeps alive: a live class or function is typed by what it is, an activation as an
    // Object, anything else by the class whose instance initialiser's scope holds it innermost.
    mvmplus::ClassClosure* typeOf(const mvmplus::Sampler::SampleRecord& sample)
    {
        // The low three bits of the word are the tag and the rest is an aligned pointer: 0x5003
        // splits into tag 3 and pointer 0x5000.
        uintptr_t tag = sample.typeWord & 7;
        uintptr_t pointer = sample.typeWord & ~uintptr_t(7);
        if (tag == tbgc::GCAllocationObserver::kStringType || tag == tbgc::GCAllocationObserver::kNamespaceType) {
            mvmplus::Toplevel* from = pointer ? reinterpret_cast<mvmplus::Toplevel*>(pointer) : m_playerToplevel;
            return from->builtinClass(
                tag == tbgc::GCAllocationObserver::kStringType ? mvmplus::kClassString : mvmplus::kClassNamespace);
        }
        // An unknown tag, or an object without a vtable, has no type that could be found, and the
        // sample's type stays null.
        if (tag != 0 || !pointer)
            return nullptr;
        const mvmplus::BuiltinTraits& builtins = m_playerToplevel->core()->builtinTraits();
        mvmplus::ClassClosure* objectClass = m_playerToplevel->builtinClass(mvmplus::kClassObject);
        mvmplus::ClassClosure* classClass = m_playerToplevel->builtinClass(mvmplus::kClassClass);
        // The object may be missing from the record. Its traits can then not be asked, and the
        // vtable below decides alone.
        if (sample.object) {
            const mvmplus::Traits* traits = static_cast<const BaseObject*>(sample.object)->traits();
            if (derivesFrom(traits, builtins.classTraits))
                return classClass;
            if (derivesFrom(traits, builtins.functionTraits))
                return m_playerToplevel->builtinClass(mvmplus::kClassFunction);
        }
        auto* vtable = reinterpret_cast<mvmplus::VTable*>(pointer);
        if (vtable->traits() && vtable->traits()->posKind() == mvmplus::TraitsPosKind::Activation)
            return objectClass;
        // A class's instance initialiser runs in the scope chain that was captured when the class
        // was made, and the innermost entry of that chain is the class. With three entries the
        // class is read at index 2. A chain that is missing or empty names no class, so Object is
        // answered.
        mvmplus::MethodEnv* init = vtable->init();
        mvmplus::ScopeChain* scope = init ? init->scope() : nullptr;
        if (!scope || scope->size() == 0)
            return objectClass;
        // With one entry there is no class scope inside the outermost one, so the object is typed
        // as Class without looking at the entry.
        if (scope->size() == 1)
            return classClass;
        Atom innermost = scope->value(scope->size() - 1);
        if (!mvmplus::atomIsObject(innermost) || mvmplus::atomIsNull(innermost))
            return objectClass;
        BaseObject* holder = mvmplus::atomObject(innermost);
        // Both tests are needed: the innermost scope may be an object that is no class closure, or
        // one whose traits do not derive from Class. Either way the answer is Class.
        mvmplus::ClassClosure* cls = holder->asClassClosure();
        return cls && derivesFrom(holder->traits(), builtins.classTraits) ? cls : classClass;
    }
    // Picks the script class by the record's type, fills the fields that kind has, then the shared
    // ones. A deletion has an id and size but no stack, a time sample has a stack but no id or
    // size, and an allocation has all three.
    Atom sampleObject(const mvmplus::Sampler::SampleRecord& sample)
    {
        mvmplus::api::generated::SampleObject* made = nullptr;
        if (sample.type == mvmplus::Sampler::kDeletedObjectSample) {
            auto* deleted = static_cast<mvmplus::api::generated::DeleteObjectSampleObject*>(
                make(mvmplus::api::ClassNumber::DeleteObjectSample));
            deleted->m_slots.id = static_cast<double>(sample.uid);
            deleted->m_slots.size = static_cast<double>(sample.size);
            made = deleted;
        } else if (sample.type == mvmplus::Sampler::kTimeSample) {
            made = static_cast<mvmplus::api::generated::SampleObject*>(make(mvmplus::api::ClassNumber::Sample));
        } else {
            // New-object and internal allocation records both come here, and both show as
            // NewObjectSample with an id and a size.
            auto* created = static_cast<NewObjectSampleObject*>(make(mvmplus::api::ClassNumber::NewObjectSample));
            created->m_slots.id = static_cast<double>(sample.uid);
            // A recorded size of 0 is read as not recorded by NewObjectSample_size_get, which then
            // measures the live object.
            created->setRawSize(sample.size);
            // An internal allocation is no script value: it has neither object nor type.
            if (sample.type == mvmplus::Sampler::kNewObjectSample) {
                if (sample.object) {
                    // Strings and namespaces carry their tag in the type word; anything else is an object.
                    uintptr_t tag = sample.typeWord & 7;
                    Atom kind = tag == tbgc::GCAllocationObserver::kStringType ? mvmplus::kAtomString
                        : tag == tbgc::GCAllocationObserver::kNamespaceType    ? mvmplus::kAtomNamespace
                                                                               : mvmplus::kAtomObject;
                    created->setObject(reinterpret_cast<Atom>(sample.object) | kind);
                }
                // Stored even when the record has no object, as the type word alone can be enough
                // to find the class.
                storeRef(&created->m_slots.type, typeOf(sample));
            }
            made = created;
        }
        made->m_slots.time = static_cast<double>(sample.time);
        if (sample.type != mvmplus::Sampler::kDeletedObjectSample)
            storeRef(&made->m_slots.stack, stackOf(sample));
        return made->toAtom();
    }

    PlayerToplevel* m_playerToplevel;
};

} // namespace

// ---- the sample iterator ----

SampleIterator* SampleIterator::create(mvmplus::Toplevel* toplevel, const mvmplus::Sampler& sampler)
{
    // The samples as they stand before the iterator itself is sampled.
    uint64_t generation = sampler.sampleGeneration();
    uint32_t remaining = 0;
    const uint8_t* position = sampler.getSamples(remaining);
    mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
    // Object's vtable is borrowed as in MemberNameIterator::create, so the block must again fit
    // both the C++ class and the size Object's traits state.
    size_t size = std::max<size_t>(sizeof(SampleIterator), vtable->traits()->totalSize());
    auto* made = ::new (BaseObject::allocate(toplevel->core()->gc(), size))
        SampleIterator(vtable, toplevel->objectClass()->prototype());
    // The position points into the sampler's own buffer. The generation tells whether that buffer
    // is still the one the position was taken from, so the two must come from the same moment.
    made->m_generation = generation;
    made->m_position = position;
    made->m_remaining = remaining;
    return made;
}

// Must be called before each use of m_position, which means nothing once the generation has
// changed. On a mismatch the count drops to 0, so the iterator stays finished.
mvmplus::Sampler* SampleIterator::sameSampler()
{
    mvmplus::Sampler* sampler = core()->vmSampler();
    if (!sampler || sampler->sampleGeneration() != m_generation) {
        m_remaining = 0;
        return nullptr;
    }
    return sampler;
}

// Index is just counted up for the loop; the real place is m_position, which nextValue moves. With
// two samples, index 0 gives 1 and index 1 gives 2, each followed by a read, and index 2 gives 0.
// Samples are used up as they are read, so a second loop over the same iterator goes on from there
// and does not start again.
int32_t SampleIterator::nextNameIndex(int32_t index)
{
    if (m_remaining == 0 || !sameSampler())
        return 0;
    return index + 1;
}

// A for-in asks for a name after its first index. It gets undefined, and the emptied count makes
// the next nextNameIndex return 0.
Atom SampleIterator::nextName(int32_t)
{
    m_remaining = 0;
    return mvmplus::undefinedAtom;
}

// Reads the next sample in the buffer whatever the index, so calling it twice for one index skips
// a sample.
Atom SampleIterator::nextValue(int32_t)
{
    mvmplus::Sampler* sampler = m_remaining ? sameSampler() : nullptr;
    auto* playerToplevel = dynamic_cast<PlayerToplevel*>(toplevel());
    if (!sampler || !playerToplevel) {
        m_remaining = 0;
        return mvmplus::undefinedAtom;
    }
    --m_remaining;
    Atom made = SampleObjects(playerToplevel).next(sampler, m_position);
    // Without a readable record there is no known start for the one after it, so the rest is given
    // up.
    if (made == mvmplus::undefinedAtom)
        m_remaining = 0;
    return made;
}

namespace {

// The toplevel of the running code comes first, because the trust test in samplerFor must judge
// the caller. The receiver is used when no code is running.
mvmplus::Toplevel* samplerToplevel(Atom self)
{
    mvmplus::Toplevel* running = mvmplus::MvmCore::currentToplevel();
    if (running)
        return running;
    // A package function's receiver, its script's global object, comes as the bare pointer.
    bool object = mvmplus::atomIsObject(self) || (self && mvmplus::atomKind(self) == mvmplus::kAtomUntagged);
    return object ? mvmplus::atomObject(self)->toplevel() : nullptr;
}

// The core's sampler when there is one and, with trusted, the running code's sandbox is trusted.
mvmplus::Sampler* samplerFor(Atom self, bool trusted)
{
    // Callers that go on to use samplerToplevel(self) rely on this: a non-null sampler proves that
    // the toplevel was found.
    mvmplus::Toplevel* toplevel = samplerToplevel(self);
    mvmplus::Sampler* sampler = toplevel ? toplevel->core()->vmSampler() : nullptr;
    // Without trusted the sandbox is not asked. getSize, getSampleCount and isGetterSetter use it
    // that way.
    if (sampler && trusted && !toplevel->securityContextAllows())
        return nullptr;
    return sampler;
}

mvmplus::VmDebugger* traceDebugger(TraceClass* self) { return self->core()->debugger(); }

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::samplerFor;

void lumen_sampler_clearSamples(Atom self)
{
    if (mvmplus::Sampler* sampler = samplerFor(self, true))
        sampler->clearSamples();
}
void lumen_sampler_startSampling(Atom self)
{
    if (mvmplus::Sampler* sampler = samplerFor(self, true))
        sampler->startSampling();
}
void lumen_sampler_stopSampling(Atom self)
{
    if (mvmplus::Sampler* sampler = samplerFor(self, true))
        sampler->stopSampling();
}
void lumen_sampler_pauseSampling(Atom self)
{
    if (mvmplus::Sampler* sampler = samplerFor(self, true))
        sampler->pauseSampling();
}
void lumen_sampler_sampleInternalAllocs(Atom self, bool on)
{
    if (mvmplus::Sampler* sampler = samplerFor(self, true))
        sampler->setSampleInternalAllocs(on);
}
void lumen_sampler__setSamplerCallback(Atom, FunctionObject*) { }

double lumen_sampler_getSize(Atom self, Atom value)
{
    // The sampler is not used for measuring; its presence decides whether a size is given.
    // Otherwise the answer is 0, which differs from the 4 of a small value.
    return samplerFor(self, false) ? tapestry::sampledSize(value) : 0;
}

Atom lumen_sampler_getMemberNames(Atom self, Atom o, bool instanceNames)
{
    if (!samplerFor(self, true) || !atomIsObject(o))
        return undefinedAtom;
    BaseObject* object = atomObject(o);
    // An object's own traits describe its members; for a class object these are the static ones.
    // With instanceNames a class is replaced by the traits of its instances, and an object that is
    // no class keeps its own.
    Traits* traits = object->traits();
    if (instanceNames) {
        if (auto* cls = dynamic_cast<ClassClosure*>(object); cls && cls->ivtable())
            traits = cls->ivtable()->traits();
    }
    return tapestry::MemberNameIterator::create(tapestry::samplerToplevel(self), traits)->toAtom();
}

// An iterator over the samples while the running code may sample and there are samples, else
// undefined.
Atom lumen_sampler__getSamples(Atom self, ClassClosure*)
{
    mvmplus::Sampler* sampler = samplerFor(self, true);
    auto* toplevel = dynamic_cast<tapestry::PlayerToplevel*>(tapestry::samplerToplevel(self));
    uint32_t count = 0;
    // The count is checked here so that script gets undefined instead of an iterator with nothing
    // in it. The toplevel must be a PlayerToplevel, since the sample classes are looked up through
    // it.
    if (!sampler || !toplevel || !sampler->getSamples(count) || count == 0)
        return undefinedAtom;
    return tapestry::SampleIterator::create(toplevel, *sampler)->toAtom();
}

double lumen_sampler_getSampleCount(Atom self)
{
    mvmplus::Sampler* sampler = samplerFor(self, false);
    // -1 means there is no sampler, which keeps it apart from 0, a sampler with no samples yet.
    if (!sampler)
        return -1;
    uint32_t count = 0;
    sampler->getSamples(count);
    return count;
}

namespace {

// The global object of the script that defines the name in the running code's domain, its script
// run first when it has not run yet (an error there goes on); null when no script defines it, and
// ReferenceError 1008 when several do.
BaseObject* samplerDefiningGlobal(mvmplus::Toplevel* toplevel, const Multiname& name)
{
    MvmCore* core = toplevel->core();
    CodeContext* context = core->currentCodeContext();
    if (!context || !context->domainEnv() || !name.name())
        return nullptr;
    MethodEnv* script = core->domainMgr()->findScriptEnvByMultiname(context->domainEnv(), name);
    // The ambiguous result is a marker compared by identity, so it is tested before anything is
    // called on the script. The throw leaves the function.
    if (script == DomainMgr::ambiguousScriptEnv())
        toplevel->throwReferenceError(kErrorAmbiguousBinding, name);
    if (!script || !script->isScriptEnv())
        return nullptr;
    // Runs the script when needed, so asking for a count can run script code and raise that code's
    // errors.
    return static_cast<ScriptEnv*>(script)->ensureGlobal();
}

} // namespace

// The invocation count of a method, a getter (kind 1) or a setter (kind 2) of an object, or of a
// class's initialiser (no name); -1 when there is no such method. The VM counts the calls of methods
// while a debugger is attached (0 otherwise, and for initialisers and function-valued properties).
// When obj is not an object, the global object of the script defining the name stands for it.
double lumen_sampler__getInvocationCount(Atom self, Atom obj, QNameObject* qname, uint32_t kind)
{
    constexpr double kNotFound = -1;
    constexpr double kUncounted = 0;
    if (!samplerFor(self, true))
        return kNotFound;
    mvmplus::Toplevel* toplevel = tapestry::samplerToplevel(self);
    Multiname name;
    if (qname) {
        // A copy is changed, not the QName that script passed in. Interning is needed because the
        // member maps compare names by identity.
        name = qname->name();
        if (name.name())
            name.setName(toplevel->core()->internString(name.name()));
    }
    BaseObject* object = atomIsObject(obj) && !atomIsNull(obj) ? atomObject(obj) : nullptr;
    if (!object && qname)
        object = samplerDefiningGlobal(toplevel, name);
    if (!object)
        return kNotFound;
    // Without a name the question is about a class's initialiser, so any object that is no class
    // has no such method.
    if (!qname)
        return dynamic_cast<ClassClosure*>(object) ? kUncounted : kNotFound;
    ClassClosure* functions = toplevel->builtinClass(kClassFunction);
    TraitsBindings* bindings = object->traits()->getTraitsBindings();
    Binding binding = bindings ? bindings->findByMultiname(name) : Binding(kBindNone);
    // Goes from the dispatch slot to the method's environment and on to its pool, which keeps the
    // counts by method id. When any of these is missing the method is still known to exist, so the
    // answer is 0 and not -1.
    auto counted = [&](uint32_t dispatchId) {
        MethodEnv* env = object->vtable() ? object->vtable()->methodEnv(dispatchId) : nullptr;
        PoolEnv* pool = env ? env->abcEnv() : nullptr;
        return pool ? static_cast<double>(pool->invocationCount(env->method()->methodId())) : kUncounted;
    };
    switch (bindingKind(binding)) {
    case kBindMethod:
        return counted(bindingIndex(binding));
    case kBindGet:
    case kBindSet:
    case kBindGetSet: {
        // An accessor pair has two neighbouring dispatch slots, the getter at the binding's index
        // and the setter one after it. At index 6, kind 1 reads slot 6 and kind 2 reads slot 7.
        // The setter keeps its place at index + 1 when there is no getter.
        bool hasGetter = bindingKind(binding) != kBindSet;
        bool hasSetter = bindingKind(binding) != kBindGet;
        if (kind == 1 && hasGetter)
            return counted(bindingIndex(binding));
        if (kind == 2 && hasSetter)
            return counted(bindingIndex(binding) + 1);
        // The member is an accessor, but the half asked for is missing or kind is neither 1 nor 2.
        return kNotFound;
    }
    case kBindVar:
    case kBindConst: {
        // Only a variable of the object's own class that holds a function.
        if (bindings->map()->get(name) != binding)
            return kNotFound;
        return functions->isInstance(object->getMultinameProperty(&name)) ? kUncounted : kNotFound;
    }
    case kBindNone:
        // No declared member has this name, but the object may still have an undeclared property
        // of that name. Its presence is asked first, so a missing property is answered with -1
        // without being read.
        if (!object->hasMultinameProperty(&name))
            return kNotFound;
        return functions->isInstance(object->getMultinameProperty(&name)) ? kUncounted : kNotFound;
    default:
        return kNotFound;
    }
}

bool lumen_sampler_isGetterSetter(Atom self, Atom obj, QNameObject* qname)
{
    // Comes before the argument checks, so without a sampler even wrong arguments give false and
    // raise no error.
    if (!samplerFor(self, false))
        return false;
    mvmplus::Toplevel* toplevel = tapestry::samplerToplevel(self);
    if (!atomIsObject(obj))
        toplevel->throwArgumentError(kErrorInvalidArgumentValue, "object");
    if (!qname)
        toplevel->throwArgumentError(kErrorInvalidArgumentValue, "qname");
    // The member maps are keyed by interned names.
    Multiname name = qname->name();
    if (name.name())
        name.setName(toplevel->core()->internString(name.name()));
    // Looks at declared members alone; a property added at run time has no binding here and gives
    // false.
    TraitsBindings* bindings = atomObject(obj)->traits()->getTraitsBindings();
    return bindings && isAccessorBinding(bindings->findByMultiname(name));
}

ArrayObject* lumen_sampler_getLexicalScopes(Atom self, FunctionObject* fn)
{
    if (!samplerFor(self, true) || !fn)
        return nullptr;
    auto* function = dynamic_cast<FunctionObject*>(functionValue(fn));
    // A function value that is not a FunctionObject, or has no environment, gives null in the same
    // way as an empty scope chain.
    ScopeChain* scope = function && function->env() ? function->env()->scope() : nullptr;
    if (!scope || scope->size() == 0)
        return nullptr;
    ArrayObject* scopes = ArrayClass::of(tapestry::samplerToplevel(self))->newArrayWithCapacity(scope->size());
    // Runs from the last entry to the first, so script gets the innermost scope first: a chain of
    // three is pushed as 2, 1, 0.
    for (int32_t i = scope->size(); i-- > 0;)
        scopes->push(scope->value(i));
    return scopes;
}

Atom lumen_sampler_getSavedThis(Atom self, FunctionObject* fn)
{
    if (!samplerFor(self, true) || !fn)
        return undefinedAtom;
    // A method closure is bound to the object it was taken from, and that receiver is the saved
    // this. Any other function has none and gives undefined.
    auto* closure = static_cast<MethodClosure*>(functionValue(fn)->asMethodClosure());
    return closure ? closure->receiver() : undefinedAtom;
}

String* lumen_sampler_getMasterString(Atom self, String* str)
{
    if (!samplerFor(self, true) || !str)
        return nullptr;
    return str->masterString();
}

Atom NewObjectSample_object_get(tapestry::NewObjectSampleObject* self) { return self->object(); }

// The recorded size, else the live object's (4 once it is gone).
double NewObjectSample_size_get(tapestry::NewObjectSampleObject* self)
{
    if (self->rawSize() != 0)
        return static_cast<double>(self->rawSize());
    Atom object = self->object();
    return object == undefinedAtom ? 4 : tapestry::sampledSize(object);
}

// The listener level for a target of 2 or more, else the trace file's level.
Atom Trace_static_setLevel(tapestry::TraceClass* self, int32_t level, int32_t target)
{
    if (VmDebugger* debugger = tapestry::traceDebugger(self)) {
        // The callback's level is set together with its listener, so the current listener is
        // passed again to keep it. Target 2 changes the callback's level and leaves the other
        // level alone, target 1 does the reverse.
        if (target >= 2)
            debugger->setTraceCallback(self->listener(), level);
        else
            debugger->setTraceLevel(level);
    }
    return undefinedAtom;
}

int32_t Trace_static_getLevel(tapestry::TraceClass* self, int32_t target)
{
    VmDebugger* debugger = tapestry::traceDebugger(self);
    if (!debugger)
        return 0;
    return target >= 2 ? debugger->callbackTraceLevel() : debugger->traceLevel();
}

// Null clears the listener; anything but a function is refused with ArgumentError 1508.
Atom Trace_static_setListener(tapestry::TraceClass* self, FunctionObject* f)
{
    VmDebugger* debugger = tapestry::traceDebugger(self);
    if (!debugger)
        return undefinedAtom;
    BaseObject* listener = f ? functionValue(f) : nullptr;
    // Checked before anything is stored, so a refused value leaves the earlier listener in place.
    if (listener && !self->toplevel()->builtinClass(kClassFunction)->isInstance(listener->toAtom()))
        self->toplevel()->throwArgumentError(kErrorInvalidArgumentValue, "Function");
    self->setListener(listener);
    // The debugger keeps its own registration, so it must be told of the new listener. Passing its
    // present callback level back means that a change of listener does not alter the level.
    debugger->setTraceCallback(self->listener(), debugger->callbackTraceLevel());
    return undefinedAtom;
}

FunctionObject* Trace_static_getListener(tapestry::TraceClass* self)
{
    // The null object atom stands for no listener and must be caught here, before the atom is
    // turned into a pointer.
    if (!tapestry::traceDebugger(self) || self->listener() == nullObjectAtom)
        return nullptr;
    return reinterpret_cast<FunctionObject*>(atomObject(self->listener()));
}

} // namespace mvmplus::api::native
