/*
 * Converts script values to the AMF values the telemetry stream carries, and back.
 * ScriptValueRefs::convert picks the AMF form by the kind of value and calls itself for members;
 * an object is entered in a table before its members, so a repeated object is found again and a
 * cycle ends in referTo. In the other direction ScriptValueBuilder works the same way, with
 * AmfValueAtoms as its table. Getters, constructors and setters may run in between, so objects in
 * the tables are pinned against collection. A table can serve one conversion or be shared by
 * several.
 */
#include "runtime/api/natives/TelemetryValues.h"

#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectEncoding.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_uint.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/DateClass.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/builtins/ObjectEncodingClass.h"
#include "runtime/vm/builtins/ObjectStreams.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::String;

namespace {

// A Dictionary is converted as one for content versions above this; at 9 or below it goes through
// convertObject like an ordinary object.
constexpr int32_t kOlderContentVersion = 9;

std::unique_ptr<char[]> ownedText(const std::string& text)
{
    // One byte more than the text, so the copy takes the terminating zero along: "abc" needs 4
    // bytes.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

std::string textOf(String* text) { return text ? mvmplus::utf8Text(text) : std::string(); }

// The class registered under the alias, or null when the lookup fails (its script error caught).
mvmplus::ClassClosure* classByAlias(mvmplus::Toplevel* toplevel, String* alias)
{
    mvmplus::ClassClosure* cls = nullptr;
    // The frame is closed on both ways out, by endTryFrame after a normal return and by
    // beginCatchFrame after a throw. The other trapped calls in this code keep to the same
    // pairing.
    mvmplus::ExceptionFrame frame(toplevel->core());
    try {
        cls = toplevel->getClassByAlias(alias);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        cls = nullptr;
    }
    return cls;
}

// A class description made from a script class. It lives only as long as the objects of one
// conversion, so the stream's writer keeps it out of its traits table (its address may be reused).
class ScriptClassAmf final : public Amf3TraitsRecord {
public:
    using Amf3TraitsRecord::Amf3TraitsRecord;
    // Readers never make instances of it.
    void* createInstance(void*) override { return nullptr; }
    bool isTransient() const override { return true; }
};

// The output a dynamic-property writer writes to: each property is stored in a plain object.
class CollectingPropertyOutput final : public mvmplus::AmfSerializer {
public:
    CollectingPropertyOutput(mvmplus::Toplevel* toplevel, BaseObject* collector)
        : AmfSerializer(toplevel, nullptr)
        , m_collector(collector)
    {
    }
    void writeDynamicProperty(String* name, Atom value) override
    {
        if (!name)
            toplevel()->throwTypeErrorNamed(mvmplus::kErrorNullParameter, "name");
        // String names are interned before they are used as property keys, here and in the
        // builder's name(); keep to that when adding another store.
        m_collector->setAtomProperty(mvmplus::stringAtom(toplevel()->core()->internString(name)), value);
    }

private:
    BaseObject* m_collector;
};

} // namespace

// ---- script values to the stream's values ----

ScriptValueRefs::ScriptValueRefs(PlayerToplevel* toplevel, int32_t contentVersion)
    : m_toplevel(toplevel)
    , m_services(toplevel, contentVersion)
    , m_contentVersion(contentVersion)
    , m_pins(toplevel->core()->gc(), 16)
{
}

ScriptValueRefs::~ScriptValueRefs()
{
    // A conversion a script error ended leaves its group unfinished.
    if (AmfCycleGroup* group = m_group) {
        m_group = nullptr;
        group->activate();
    }
    // Gives back the reference that enter took for each object. A value already returned holds a
    // reference of its own and so outlives this table.
    for (auto& entry : m_objects)
        entry.second->release();
    m_pins.destroy();
}

bool ScriptValueRefs::isFunction(Atom value)
{
    return mvmplus::atomIsObject(value) && m_toplevel->isFunctionObject(mvmplus::atomObject(value));
}

// A reference to an object whose members are still being converted, or to one of the cycle group
// being built, closes a cycle: every open object joins the group.
AmfValue ScriptValueRefs::referTo(AmfObject* object)
{
    // With a = {self: a}, a is still open when self is converted, so the second meeting with a
    // closes a cycle. With {x: d, y: d}, d is already finished when y is reached, and the two
    // members merely share it.
    AmfCycleGroup::joinCycle(m_group, object, m_open);
    return AmfValue::object(object);
}

// Has to run before the members are converted: the table entry is what a member pointing back
// finds, and m_open marks the object as unfinished. The pin keeps the script object alive, since
// the atom of a collected one could be given to a new object and match the old entry.
void ScriptValueRefs::enter(Atom value, AmfObject* object)
{
    object->addRef();
    m_objects.emplace(value, object);
    m_pins.add(value);
    m_open.push_back(object);
}

void ScriptValueRefs::close(AmfObject* object)
{
    // Searched from the back, because with nested conversions the object to close is normally the
    // one opened last.
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        if (*it == object) {
            // base() of a reverse iterator points one past its element, so the iterator is moved
            // on by one first. With A, B, C open and it at C, next(it).base() is the position of
            // C.
            m_open.erase(std::next(it).base());
            break;
        }
    }
    // A cycle group is complete once the outermost object is closed, and not earlier, because an
    // open object may still join it. m_group is cleared first, so the next conversion with this
    // table starts without a group.
    if (m_open.empty() && m_group) {
        AmfCycleGroup* group = m_group;
        m_group = nullptr;
        group->activate();
    }
}

// The finished object as a value. The value's reference is taken once the object is closed, when
// a cycle group it belongs to counts it.
AmfValue ScriptValueRefs::closed(AmfObject* object)
{
    close(object);
    return AmfValue::object(object);
}

AmfValue ScriptValueRefs::convert(Atom value)
{
    // The difference between undefined and null is lost here: both come back as null from the
    // builder.
    if (mvmplus::atomIsUndefined(value) || mvmplus::atomIsNull(value))
        return AmfValue::null();
    if (mvmplus::atomIsBoolean(value))
        return AmfValue::boolean(value == mvmplus::trueAtom);
    if (mvmplus::atomIsInteger(value)) {
        // The low three bits of an atom are its tag; the signed shift drops them and keeps the
        // sign, so the atom of -2 gives -2. An integer that does not fit 32 bits, such as
        // 5000000000, is passed on to the number test below.
        int64_t integer = static_cast<intptr_t>(value) >> 3;
        if (integer >= INT32_MIN && integer <= INT32_MAX)
            return AmfValue::integer(static_cast<int32_t>(integer));
    }
    if (mvmplus::atomIsNumber(value))
        return AmfValue::number(mvmplus::atomNumberValue(value));
    if (mvmplus::atomIsString(value))
        return AmfValue::text(textOf(mvmplus::atomString(value)).c_str());
    if (!mvmplus::atomIsObject(value))
        return AmfValue::null();
    BaseObject* object = mvmplus::atomObject(value);
    // This is where a dictionary value, a vector element or a sealed member that holds a function
    // becomes null. Arrays and dynamic members leave functions out before they get here.
    if (m_toplevel->isFunctionObject(object) || m_services.isMovieClip(object))
        return AmfValue::null();
    // Found by the atom, so identity counts and not content: two Date objects with the same time
    // become two AMF dates, one Date used twice becomes one.
    auto known = m_objects.find(value);
    if (known != m_objects.end())
        return referTo(known->second);
    mvmplus::MvmCore* core = m_toplevel->core();
    // Nested values recurse through convert, so the native stack is checked at a new object before
    // going deeper.
    core->checkNativeStack(m_toplevel);
    // The tests from here on run from special to general: convertObject at the end takes whatever
    // none of them claimed, so another special kind has to be tested above it.
    if (m_services.isXmlDocument(object)) {
        auto* xml = new AmfXml(textOf(mvmplus::atomToString(core, object->defaultValueString())), true);
        enter(value, xml);
        return closed(xml);
    }
    if (auto* xml = dynamic_cast<mvmplus::XMLObject*>(object)) {
        auto* amf = new AmfXml(textOf(xml->toXMLString()), false);
        // Objects without members are entered as well, so that a second appearance refers to the
        // same AMF object.
        enter(value, amf);
        return closed(amf);
    }
    if (auto* date = dynamic_cast<mvmplus::DateObject*>(object)) {
        auto* amf = new AmfDate(date->m_date.getTime());
        enter(value, amf);
        return closed(amf);
    }
    if (mvmplus::ArrayObject::asArray(value))
        return convertArray(value, object);
    if (auto* bytes = dynamic_cast<mvmplus::ByteArrayObject*>(object)) {
        const mvmplus::ByteArrayBuffer& buffer = bytes->buffer();
        auto* amf = new AmfByteStream(std::make_shared<AmfContext>(), buffer.length());
        enter(value, amf);
        if (buffer.length())
            amf->write(buffer.data(), buffer.length());
        return closed(amf);
    }
    if (dynamic_cast<mvmplus::DictionaryObject*>(object) && m_contentVersion > kOlderContentVersion)
        return convertDictionary(value, object);
    if (dynamic_cast<mvmplus::IntVectorObject*>(object))
        return convertVector(value, object, kAmfIntVector);
    if (dynamic_cast<mvmplus::UIntVectorObject*>(object))
        return convertVector(value, object, kAmfUIntVector);
    if (dynamic_cast<mvmplus::DoubleVectorObject*>(object))
        return convertVector(value, object, kAmfDoubleVector);
    if (dynamic_cast<mvmplus::ObjectVectorObject*>(object))
        return convertVector(value, object, kAmfObjectVector);
    return convertObject(value, object);
}

// The dense part: the indices from 0 before the first missing one or function value; every other
// enumerable member with a name and no function value goes by name.
AmfValue ScriptValueRefs::convertArray(Atom value, BaseObject* array)
{
    auto* amf = new AmfArray(nullptr);
    enter(value, amf);
    uint32_t length = array->getLength();
    // Counts up to the first hole or function. For ["a", "b", , "d"] dense is 2 and "d" goes out
    // below under the name "3". For [1, f, 3] with a function f, dense is 1, f is left out and 3
    // goes under the name "2".
    uint32_t dense = 0;
    while (dense < length && array->hasUintProperty(dense) && !isFunction(array->getUintProperty(dense)))
        ++dense;
    for (uint32_t i = 0; i < dense; ++i)
        amf->dense().writeValue(convert(array->getUintProperty(i)));
    mvmplus::MvmCore* core = m_toplevel->core();
    mvmplus::forEachAmfMember(array, [&](Atom name, Atom member) {
        uint32_t index;
        // Skips what the dense part already holds. index has a value to compare only when
        // amfIndexOfName has succeeded, so that test must stay on the left.
        if ((mvmplus::amfIndexOfName(name, index) && index < dense) || isFunction(member))
            return;
        std::string text = textOf(mvmplus::atomToString(core, name));
        if (text.empty())
            return;
        // Converted before addNamed is called, so a getter that throws leaves no name without its
        // value.
        AmfValue converted = convert(member);
        amf->addNamed(text.c_str(), [&](Amf3Writer& writer) { writer.writeValue(converted); });
    });
    return closed(amf);
}

AmfValue ScriptValueRefs::convertDictionary(Atom value, BaseObject* dictionary)
{
    mvmplus::HeapHashtable* table = static_cast<mvmplus::DictionaryObject*>(dictionary)->holder();
    std::vector<std::pair<Atom, Atom>> entries;
    // Index 0 serves both as the starting position and as the end mark of nextIndex, so it is not
    // an entry itself.
    for (uint32_t index = table->nextIndex(0); index; index = table->nextIndex(index)) {
        Atom key = table->keyAt(index);
        // A weakly held key whose object is gone is left out.
        if (!mvmplus::atomIsUndefined(key))
            entries.emplace_back(key, table->valueAt(index));
    }
    // Converting a member may run a getter that changes the dictionary: the entries are pinned.
    for (const auto& entry : entries) {
        m_pins.add(entry.first);
        m_pins.add(entry.second);
    }
    // The number of entries is fixed here, before any is converted. A function value is therefore
    // not left out as in an array but converted to null, which keeps the number right.
    auto* amf = new AmfDictionary(static_cast<int32_t>(entries.size()), table->weakKeys());
    enter(value, amf);
    mvmplus::MvmCore* core = m_toplevel->core();
    for (const auto& entry : entries) {
        Atom key = entry.first;
        // An integer key goes out as text: key 7 becomes "7".
        if (mvmplus::atomIsInteger(key))
            key = mvmplus::stringAtom(mvmplus::atomToString(core, key));
        // The key has a statement of its own because C++ leaves the order of arguments open; this
        // way its getters run before those of the value.
        AmfValue convertedKey = convert(key);
        amf->set(convertedKey, convert(entry.second));
    }
    return closed(amf);
}

AmfValue ScriptValueRefs::convertVector(Atom value, BaseObject* object, uint8_t kind)
{
    // The kind has to match the class of the object, which convert ensures by testing the class
    // and passing the kind together.
    auto* vector = static_cast<mvmplus::TypedVectorObject*>(object);
    auto* amf = new AmfVector(kind, vector->isFixed());
    enter(value, amf);
    uint32_t length = vector->length();
    if (kind == kAmfObjectVector) {
        mvmplus::TypedVectorClass* cls = vector->vectorClass();
        // An untyped vector leaves typeName as it was made. A typed one whose element class has no
        // alias gets an empty name.
        bool untyped = !cls || cls == m_toplevel->builtinClass(mvmplus::builtin::ClassNumber::Vector_object);
        if (!untyped)
            amf->typeName = textOf(m_toplevel->aliasNameOfTraits(cls->elementType()));
    }
    // Both lengths are checked because converting an element may run a getter that changes the
    // vector. One that shrank ends early, and one that grew is sent up to the length it had at
    // first.
    for (uint32_t i = 0; i < vector->length() && i < length; ++i) {
        Atom element = vector->getAt(i);
        switch (kind) {
        case kAmfIntVector:
            amf->ints.push_back(mvmplus::atomToInt32(element));
            break;
        case kAmfUIntVector:
            amf->uints.push_back(mvmplus::atomToUint32(element));
            break;
        case kAmfDoubleVector:
            amf->doubles.push_back(mvmplus::atomToNumber(element));
            break;
        default: {
            // Each element is wrapped in an array with a single dense value, the form the
            // builder's vector() reads. The holder is put into the vector before the element is
            // converted, so a script error in between does not lose it.
            auto* holder = new AmfArray(nullptr);
            holder->addRef();
            amf->elements.push_back(holder);
            holder->dense().writeValue(convert(element));
            break;
        }
        }
    }
    return closed(amf);
}

// The object's class as the stream names it: its alias with the public members of the class the
// alias names (Object when the lookup fails), else no name and the object's own class's members.
std::shared_ptr<Amf3TraitsRecord> ScriptValueRefs::classOf(BaseObject* object, std::vector<String*>& names)
{
    const mvmplus::Traits* own = object->traits();
    // Objects of one script class share one description. The key is the object's own traits and
    // not the described ones, which are known only after the alias has been looked up.
    auto found = m_classes.find(own);
    if (found != m_classes.end()) {
        names = found->second.names;
        return found->second.amfClass;
    }
    String* alias = m_toplevel->aliasNameOfTraits(own);
    mvmplus::Traits* described = object->traits();
    if (alias && alias->length()) {
        mvmplus::ClassClosure* cls = classByAlias(m_toplevel, alias);
        if (!cls)
            cls = m_toplevel->objectClass();
        described = cls->ivtable()->traits();
    }
    names = mvmplus::amfSealedMemberNames(m_toplevel, described);
    // The count, the names and the dynamic flag are all taken from the described class, so they
    // agree with each other even when the object's own class differs. Without an alias the name is
    // empty.
    auto amfClass = std::make_shared<ScriptClassAmf>(
        ownedText(textOf(alias)), static_cast<int32_t>(names.size()), described->isDynamic() ? 1 : 0);
    // Appended in the order of names, since convertObject stores the value of names[i] as sealed
    // value i.
    for (String* name : names) {
        std::unique_ptr<char[]> text = ownedText(textOf(name));
        amfClass->appendMemberName(text);
    }
    m_classes.emplace(own, ClassEntry { amfClass, names });
    return amfClass;
}

AmfValue ScriptValueRefs::convertObject(Atom value, BaseObject* object)
{
    std::vector<String*> names;
    std::shared_ptr<Amf3TraitsRecord> amfClass = classOf(object, names);
    auto* amf = new AmfDynamicObject(amfClass);
    enter(value, amf);
    mvmplus::Namespace* publicNamespace = m_toplevel->core()->findPublicNamespace();
    for (size_t i = 0; i < names.size(); ++i) {
        mvmplus::Multiname name(publicNamespace, names[i]);
        // The names may come from the class behind the alias, but the value is read from the
        // object itself through its own vtable. A getter may run here.
        Atom member = m_toplevel->lookupGetProperty(value, &name, object->vtable());
        amf->setSealedValue(static_cast<int32_t>(i), convert(member));
    }
    if (amfClass->isDynamic()) {
        // With a dynamic property writer installed, what it wrote takes the place of the object's
        // own dynamic members; without one, null comes back and the object is read directly.
        BaseObject* written = writtenDynamicMembers(object);
        addDynamicMembers(amf, written ? written : object);
    }
    return closed(amf);
}

BaseObject* ScriptValueRefs::writtenDynamicMembers(BaseObject* object)
{
    auto* encodings = static_cast<mvmplus::ObjectEncodingClass*>(
        m_toplevel->builtinClass(mvmplus::builtin::ClassNumber::ObjectEncoding));
    BaseObject* installed = encodings ? encodings->dynamicPropertyWriter() : nullptr;
    if (!installed)
        return nullptr;
    mvmplus::ClassClosure* objects = m_toplevel->objectClass();
    Atom collector = objects->newInstance();
    // Nothing else refers to the collector while the writer's script runs, so the pin keeps it
    // from being collected. It stays pinned until this table is destroyed.
    m_pins.add(collector);
    CollectingPropertyOutput output(m_toplevel, mvmplus::atomObject(collector));
    mvmplus::DynamicPropertyOutputObject* stream = mvmplus::DynamicPropertyOutputObject::create(m_toplevel, &output);
    mvmplus::ExceptionFrame frame(m_toplevel->core());
    try {
        Atom function = m_toplevel->getPublicProperty(installed->toAtom(), "writeDynamicProperties");
        // Without such a function the collector stays empty and is still returned, so the object
        // goes out with no dynamic members at all.
        if (mvmplus::atomIsObject(function)) {
            // The writer is the receiver, and the count 2 covers the arguments after it: the
            // object and the output stream.
            Atom argv[3] = { installed->toAtom(), object->toAtom(), stream->toAtom() };
            mvmplus::atomObject(function)->call(2, argv);
        }
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        // The writer's error ends what it contributes; what it wrote before stays.
        frame.beginCatchFrame();
    }
    // output lives in this stack frame, while the script may have kept the stream object. The link
    // is cut before the frame ends, and also after an error.
    stream->detach();
    return mvmplus::atomObject(collector);
}

void ScriptValueRefs::addDynamicMembers(AmfDynamicObject* amf, BaseObject* object)
{
    mvmplus::MvmCore* core = m_toplevel->core();
    mvmplus::forEachAmfMember(object, [&](Atom name, Atom member) {
        // Functions and members with an empty name are left out, by the same rule as in
        // convertArray.
        if (isFunction(member))
            return;
        std::string text = textOf(mvmplus::atomToString(core, name));
        if (text.empty())
            return;
        amf->addDynamicMember(text.c_str(), convert(member));
    });
}

// For callers that convert several values with one table: an object shared between the values then
// stays one AMF object.
AmfValue toAmfValue(ScriptValueRefs& refs, Atom value) { return refs.convert(value); }

AmfValue toAmfValue(PlayerToplevel* toplevel, Atom value, int32_t contentVersion)
{
    // The table ends with this call, and the result survives it through its own reference. Two
    // calls do not recognise each other's objects.
    ScriptValueRefs refs(toplevel, contentVersion);
    return refs.convert(value);
}

// ---- the stream's values to script values ----

AmfValueAtoms::AmfValueAtoms(PlayerToplevel* toplevel)
    : m_pins(toplevel->core()->gc(), 16)
{
}

AmfValueAtoms::~AmfValueAtoms() { m_pins.destroy(); }

Atom AmfValueAtoms::find(const AmfObject* object) const
{
    auto found = m_atoms.find(object);
    // 0 stands for an object not built yet, which lets build use the result directly as a
    // condition.
    return found == m_atoms.end() ? 0 : found->second;
}

void AmfValueAtoms::add(const AmfObject* object, Atom value)
{
    // The pin keeps the object alive until this table is destroyed, even when no script value
    // refers to it yet.
    m_atoms.emplace(object, value);
    m_pins.add(value);
}

namespace {

// Builds script values from AMF values for one call of fromAmfValue. The makers for objects with
// members create the script object empty, record it through entered and fill it afterwards, so a
// member pointing back finds it in m_refs and the recursion ends. XML and dates have no members to
// fill and are recorded when complete.
class ScriptValueBuilder {
public:
    ScriptValueBuilder(PlayerToplevel* toplevel, int32_t contentVersion, AmfValueAtoms& refs)
        : m_toplevel(toplevel)
        , m_core(toplevel->core())
        , m_services(toplevel, contentVersion)
        , m_refs(refs)
    {
    }

    Atom build(const AmfValue& value)
    {
        switch (value.kind()) {
        case kAmfNull:
            return mvmplus::nullObjectAtom;
        case kAmfFalse:
        case kAmfTrue:
            return mvmplus::booleanAtom(value.asBool());
        case kAmfInteger:
            return mvmplus::intAtom(m_core, value.asInt());
        case kAmfDouble:
            return mvmplus::numberAtom(m_core, value.asDouble());
        case kAmfString:
            return mvmplus::stringAtom(text(value.asText()));
        default:
            break;
        }
        AmfObject* object = value.asObject();
        // A value whose kind is none of the simple ones but which has no object behind it becomes
        // undefined, as does an object of a kind not listed below.
        if (!object)
            return mvmplus::undefinedAtom;
        if (Atom known = m_refs.find(object))
            return known;
        m_core->checkNativeStack(m_toplevel);
        switch (object->kind()) {
        case kAmfXmlDocument:
        case kAmfXml:
            return xml(static_cast<AmfXml*>(object));
        case kAmfDate: {
            double time = static_cast<AmfDate*>(object)->milliseconds();
            auto* dates
                = static_cast<mvmplus::DateClass*>(m_toplevel->builtinClass(mvmplus::builtin::ClassNumber::Date));
            // The time is clipped on the way in; convert writes a date's time as it stands.
            return entered(object, dates->newDate(mvmplus::clipAmfTime(time))->toAtom());
        }
        case kAmfArray:
            return array(static_cast<AmfArray*>(object));
        case kAmfObject:
            return scriptObject(object);
        case kAmfByteArray:
            return byteArray(static_cast<AmfByteStream*>(object));
        case kAmfIntVector:
        case kAmfUIntVector:
        case kAmfDoubleVector:
        case kAmfObjectVector:
            return vector(static_cast<AmfVector*>(object));
        case kAmfDictionary:
            return dictionary(static_cast<AmfDictionary*>(object));
        default:
            return mvmplus::undefinedAtom;
        }
    }

private:
    String* text(const char* utf8)
    {
        // Null text gives an empty string, so callers can pass it on without a test.
        return m_core->newStringUTF8(utf8 ? utf8 : "", utf8 ? static_cast<int32_t>(std::strlen(utf8)) : 0);
    }
    Atom entered(const AmfObject* object, Atom made)
    {
        m_refs.add(object, made);
        return made;
    }
    Atom construct(uint32_t builtin, int32_t argc, Atom first)
    {
        mvmplus::ClassClosure* cls = m_toplevel->builtinClass(builtin);
        // Slot 0 holds the class, and argc does not count it: a constructor call with one argument
        // passes 1.
        Atom argv[2] = { cls->toAtom(), first };
        return cls->construct(argc, argv);
    }
    // A member stored with a trap: one that cannot be set is skipped.
    void store(BaseObject* target, Atom name, Atom value)
    {
        mvmplus::ExceptionFrame frame(m_core);
        try {
            // The value was built by the caller before this frame was opened, so an error from
            // building a nested object is not swallowed here, just one from setting the member.
            target->setAtomProperty(name, value);
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
        }
    }
    Atom name(const char* utf8) { return mvmplus::stringAtom(m_core->internString(text(utf8))); }

    Atom xml(AmfXml* xml)
    {
        // The length comes from the stored text and not from a search for a terminating zero as in
        // text().
        String* body = m_core->newStringUTF8(xml->text().data(), static_cast<int32_t>(xml->text().size()));
        Atom made = xml->isLegacyDocument()
            ? m_services.newXmlDocument(body)
            : construct(mvmplus::builtin::ClassNumber::XML, 1, mvmplus::stringAtom(body));
        return entered(xml, made);
    }

    Atom array(AmfArray* amf)
    {
        int32_t count = amf->denseCount();
        // A count below zero gives an empty array: the capacity becomes 0 and the loop over the
        // dense part does not run.
        mvmplus::ArrayObject* made
            = mvmplus::ArrayClass::of(m_toplevel)->newArrayWithCapacity(static_cast<uint32_t>(count > 0 ? count : 0));
        Atom result = entered(amf, made->toAtom());
        // The buffers are read from their starts, and left where they were for other readers.
        AmfByteStream& dense = amf->dense();
        size_t densePosition = dense.readPosition();
        dense.setReadPosition(0);
        for (int32_t i = 0; i < count; ++i) {
            AmfValue element;
            // A value that cannot be read ends this part of the array; the elements stored before
            // it stay.
            if (!dense.readValue(element))
                break;
            store(made, mvmplus::uintAtom(m_core, static_cast<uint32_t>(i)), build(element));
        }
        // A failed read leaves its error in the buffer, so it is cleared before the position is
        // put back, and the next reader finds the buffer as it was.
        dense.resetError();
        dense.setReadPosition(densePosition);
        AmfByteStream& named = amf->named();
        size_t namedPosition = named.readPosition();
        named.setReadPosition(0);
        // Names and values are kept apart and matched by order: the first name belongs to the
        // first value in named, and so on. So one value has to be read for each name taken.
        while (std::unique_ptr<char[]> member = amf->nextName()) {
            AmfValue element;
            if (!named.readValue(element))
                break;
            store(made, name(member.get()), build(element));
        }
        named.resetError();
        named.setReadPosition(namedPosition);
        return result;
    }

    Atom scriptObject(AmfObject* amf)
    {
        AmfClass* amfClass = amf->amfClass();
        const char* className = amfClass ? amfClass->className() : nullptr;
        // An object without a class name, or with one that no class is registered under, becomes a
        // plain Object.
        mvmplus::ClassClosure* cls = className && className[0] ? classByAlias(m_toplevel, text(className)) : nullptr;
        if (!cls)
            cls = m_toplevel->objectClass();
        // A constructor's error reaches the caller.
        Atom result = entered(amf, cls->newInstance());
        BaseObject* made = mvmplus::atomObject(result);
        auto* members = dynamic_cast<AmfDynamicObject*>(amf);
        // Members can be read from an AmfDynamicObject and from no other type here, so any other
        // object is returned as its constructor left it.
        if (!members)
            return result;
        mvmplus::Namespace* publicNamespace = m_core->findPublicNamespace();
        for (int32_t i = 0; amfClass && i < amfClass->memberCount(); ++i) {
            const char* member = amfClass->memberName(i);
            if (!member)
                continue;
            // Member i of the class goes with sealed value i. The value is built outside the frame
            // below, so a nested constructor's error still reaches the caller while a failed set
            // is passed over.
            Atom converted = build(members->sealedValues()[static_cast<size_t>(i)]);
            // A public member of the class, or a dynamic one.
            mvmplus::ExceptionFrame frame(m_core);
            try {
                mvmplus::Multiname property(publicNamespace, mvmplus::atomString(name(member)));
                // The property is looked up through the new object's vtable, so a setter of its
                // class may run here.
                m_toplevel->lookupSetProperty(result, &property, converted, made->vtable());
                frame.endTryFrame();
            } catch (mvmplus::Exception*) {
                frame.beginCatchFrame();
            }
        }
        // An object without a class description counts as dynamic: the loop above had no names for
        // it, and its members come from the dynamic list below.
        if (amfClass && !amfClass->isDynamic())
            return result;
        for (size_t i = 0; i < members->dynamicNames().size(); ++i)
            store(made, name(members->dynamicNames()[i].c_str()), build(members->dynamicValues()[i]));
        return result;
    }

    Atom byteArray(AmfByteStream* bytes)
    {
        Atom result = entered(bytes, m_toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray)->newInstance());
        mvmplus::ByteArrayBuffer& buffer
            = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(result))->buffer();
        // setLength comes first because it makes the room that writableData points to; an empty
        // array skips both steps.
        if (bytes->length()) {
            buffer.setLength(static_cast<uint32_t>(bytes->length()));
            std::memcpy(buffer.writableData(), bytes->bytes(), bytes->length());
        }
        return result;
    }

    Atom vector(AmfVector* amf)
    {
        auto length = static_cast<uint32_t>(amf->length());
        mvmplus::TypedVectorObject* made;
        if (amf->kind() == kAmfObjectVector) {
            // An empty name and "*" both mean an untyped vector. A name that finds no class ends
            // the same way, with a null element class.
            mvmplus::ClassClosure* elementClass = !amf->typeName.empty() && amf->typeName != "*"
                ? classByAlias(m_toplevel, text(amf->typeName.c_str()))
                : nullptr;
            made = mvmplus::newVectorOfLength(m_toplevel, elementClass, length);
        } else {
            uint32_t number = amf->kind() == kAmfIntVector ? mvmplus::builtin::ClassNumber::Vector_int
                : amf->kind() == kAmfUIntVector            ? mvmplus::builtin::ClassNumber::Vector_uint
                                                           : mvmplus::builtin::ClassNumber::Vector_double;
            made = static_cast<mvmplus::TypedVectorClass*>(m_toplevel->builtinClass(number))->newVector(length);
        }
        Atom result = entered(amf, made->toAtom());
        // The vector was made with its full length, so the elements are put into existing places
        // and nothing is appended.
        for (uint32_t i = 0; i < length; ++i) {
            switch (amf->kind()) {
            case kAmfIntVector:
                made->setAt(i, mvmplus::intAtom(m_core, amf->ints[i]));
                break;
            case kAmfUIntVector:
                made->setAt(i, mvmplus::uintAtom(m_core, amf->uints[i]));
                break;
            case kAmfDoubleVector:
                made->setAt(i, mvmplus::numberAtom(m_core, amf->doubles[i]));
                break;
            default: {
                // The one-value array that convertVector wraps around an element. It is read from
                // its start and its position put back, as in array(); a value that cannot be read
                // counts as undefined.
                AmfArray* holder = amf->elements[i];
                AmfByteStream& dense = holder->dense();
                size_t position = dense.readPosition();
                dense.setReadPosition(0);
                AmfValue element;
                Atom converted = dense.readValue(element) ? build(element) : mvmplus::undefinedAtom;
                dense.resetError();
                dense.setReadPosition(position);
                // Stored with the trap, so an element the vector does not accept leaves its place
                // as it was and the rest are still set.
                store(made, mvmplus::uintAtom(m_core, i), converted);
                break;
            }
            }
        }
        // Applied last, so that the filling above works on a vector that is not yet fixed.
        made->setFixed(amf->fixed());
        return result;
    }

    // String keys set the property of that name, object keys the object key; others are dropped.
    Atom dictionary(AmfDictionary* amf)
    {
        // The argument false asks for strongly held keys, whatever the AMF dictionary says about
        // weak ones.
        Atom result = entered(amf, construct(mvmplus::builtin::ClassNumber::Dictionary, 1, mvmplus::falseAtom));
        BaseObject* made = mvmplus::atomObject(result);
        std::vector<std::pair<AmfValue, AmfValue>> entries;
        // Copied first, because building an entry may run script code, which then does not run in
        // the middle of the walk.
        amf->forEachEntry([&](const AmfValue& key, const AmfValue& value) { entries.emplace_back(key, value); });
        for (const auto& entry : entries) {
            Atom key = build(entry.first);
            // An integer key sent by convertDictionary arrives as text, 7 as "7", and is kept as a
            // string. A key that arrives as a bare number or boolean is dropped.
            if (mvmplus::atomIsString(key))
                key = mvmplus::stringAtom(m_core->internString(mvmplus::atomString(key)));
            else if (!mvmplus::atomIsObject(key))
                continue;
            store(made, key, build(entry.second));
        }
        return result;
    }

    PlayerToplevel* m_toplevel;
    mvmplus::MvmCore* m_core;
    ToplevelAmfServices m_services;
    AmfValueAtoms& m_refs;
};

} // namespace

Atom fromAmfValue(PlayerToplevel* toplevel, const AmfValue& value, int32_t contentVersion, AmfValueAtoms& refs)
{
    // The builder lasts for this call, while refs belongs to the caller: an AMF object met again
    // in a later call with the same refs gives the same script object.
    return ScriptValueBuilder(toplevel, contentVersion, refs).build(value);
}

Atom fromAmfValue(PlayerToplevel* toplevel, const AmfValue& value, int32_t contentVersion)
{
    // The pins end with this call, so it is up to the caller to keep the returned object
    // reachable.
    AmfValueAtoms refs(toplevel);
    return fromAmfValue(toplevel, value, contentVersion, refs);
}

} // namespace tapestry
