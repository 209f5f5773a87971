/*
 * Fills the fields of BuiltinTraits from the builtin pool through tables that pair a name with a
 * pointer to member, so that one loop serves many fields. The first pass asks the domain manager
 * for instance traits, stamps their type numbers and then adjusts flags and display names on what
 * it found. The second pass scans the pool's own class traits instead, so those must be in place
 * before it runs. A name that is not found leaves null in its field, which code using the field
 * has to allow for.
 */
#include "runtime/vm/core/BuiltinTraits.h"

#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"

namespace mvmplus {

namespace {

// One row of the lookup: the name to search for, the field that receives the result and the type
// number stamped on the traits found.
struct BuiltinName {
    const char* name;
    Traits* BuiltinTraits::*field;
    BuiltinType type;
};

// The typed vectors are listed under the names they are looked up by, not the display names they
// are given later. Object has no row, so objectTraits is not set by this table.
constexpr BuiltinName kInstanceTypes[] = {
    { "Array", &BuiltinTraits::arrayTraits, BuiltinType::Array },
    { "Boolean", &BuiltinTraits::booleanTraits, BuiltinType::Boolean },
    { "Class", &BuiltinTraits::classTraits, BuiltinType::Class },
    { "Date", &BuiltinTraits::dateTraits, BuiltinType::Date },
    { "Error", &BuiltinTraits::errorTraits, BuiltinType::Error },
    { "Function", &BuiltinTraits::functionTraits, BuiltinType::Function },
    { "int", &BuiltinTraits::intTraits, BuiltinType::Int },
    { "Math", &BuiltinTraits::mathTraits, BuiltinType::Math },
    { "MethodClosure", &BuiltinTraits::methodClosureTraits, BuiltinType::MethodClosure },
    { "Namespace", &BuiltinTraits::namespaceTraits, BuiltinType::Namespace },
    { "Number", &BuiltinTraits::numberTraits, BuiltinType::Number },
    { "QName", &BuiltinTraits::qNameTraits, BuiltinType::QName },
    { "RegExp", &BuiltinTraits::regExpTraits, BuiltinType::RegExp },
    { "String", &BuiltinTraits::stringTraits, BuiltinType::String },
    { "uint", &BuiltinTraits::uintTraits, BuiltinType::Uint },
    { "Vector", &BuiltinTraits::vectorTraits, BuiltinType::Vector },
    { "Vector$double", &BuiltinTraits::vectorDoubleTraits, BuiltinType::VectorDouble },
    { "Vector$int", &BuiltinTraits::vectorIntTraits, BuiltinType::VectorInt },
    { "Vector$object", &BuiltinTraits::vectorObjectTraits, BuiltinType::VectorObject },
    { "Vector$uint", &BuiltinTraits::vectorUintTraits, BuiltinType::VectorUint },
    { "XMLList", &BuiltinTraits::xmlListTraits, BuiltinType::XMLList },
    { "XML", &BuiltinTraits::xmlTraits, BuiltinType::XML },
};

// The null and void types have no ABC data; type names find them in the builtin domain.
Traits* makeSingleton(PoolObject* pool, BuiltinStringId name, BuiltinType type)
{
    MvmCore* core = pool->core();
    Traits* traits
        = Traits::newTraits(core, nullptr, nullptr, sizeof(BaseObject), 0, nullptr, TraitsPosKind::Singleton);
    // The names must be set before the registration below, which reads both back from the traits.
    traits->setNames(pool->publicNamespace(), core->builtinString(name));
    traits->setBuiltinType(type);
    traits->setFlag(Traits::kFinal);
    core->domainMgr()->registerNamedTraits(pool, traits->name(), traits->ns(), traits);
    return traits;
}

} // namespace

void BuiltinTraits::initFromBuiltinPool(PoolObject* pool)
{
    MvmCore* core = pool->core();
    nullTraits = makeSingleton(pool, kStrNull, BuiltinType::Null);
    voidTraits = makeSingleton(pool, kStrVoid, BuiltinType::Void);
    for (const BuiltinName& entry : kInstanceTypes) {
        Traits* traits = core->domainMgr()->findTraitsByName(pool, core->internConstantString(entry.name));
        // The result is stored even when it is null, so a second run would overwrite an earlier
        // value; only the type number needs the test.
        this->*entry.field = traits;
        if (traits)
            traits->setBuiltinType(entry.type);
    }
    // This has to follow the loop, which fills the two fields and may leave them null.
    if (xmlTraits)
        xmlTraits->setFlag(Traits::kDynamic, false);
    if (xmlListTraits)
        xmlListTraits->setFlag(Traits::kDynamic, false);
    // Messages and type names show the typed vectors as the types scripts write.
    const struct {
        // The rows copy the pointers as they are now, so the array must be built after the
        // lookups.
        Traits* traits;
        BuiltinStringId name;
    } vectors[] = {
        { vectorDoubleTraits, kStrVectorNumber },
        { vectorIntTraits, kStrVectorInt },
        { vectorUintTraits, kStrVectorUint },
        { vectorObjectTraits, kStrVectorAny },
    };
    for (const auto& vector : vectors) {
        // The namespace is kept and only the name changes. Unlike makeSingleton, this step does
        // not register the traits under the new name.
        if (vector.traits)
            vector.traits->setNames(vector.traits->ns(), core->builtinString(vector.name));
    }
}

void BuiltinTraits::completeFromBuiltinPool(PoolObject* pool)
{
    const struct {
        const char* name;
        Traits* BuiltinTraits::*field;
    } classSides[] = {
        { "Object$", &BuiltinTraits::objectClassTraits },
        { "Class$", &BuiltinTraits::classClassTraits },
        { "Math$", &BuiltinTraits::mathClassTraits },
        { "int$", &BuiltinTraits::intClassTraits },
        { "uint$", &BuiltinTraits::uintClassTraits },
        { "Number$", &BuiltinTraits::numberClassTraits },
        { "String$", &BuiltinTraits::stringClassTraits },
        { "Boolean$", &BuiltinTraits::booleanClassTraits },
        { "Vector$", &BuiltinTraits::vectorClassTraits },
    };
    // Each row costs one scan of the pool's classes, and a class the pool lacks sets its field to
    // null.
    for (const auto& side : classSides)
        this->*side.field = findClassTraitsByName(side.name, pool);
}

// Interns the name once and then compares pointers, which works because equal interned strings are
// one object; a traits name that was not interned would not match.
Traits* BuiltinTraits::findClassTraitsByName(const char* name, PoolObject* pool)
{
    String* interned = pool->core()->internConstantString(name);
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        Traits* classSide = pool->getClassTraits(i);
        // An entry without traits is skipped rather than ending the search: if class 0 has none
        // and class 1 bears the name, class 1 is returned.
        if (classSide && classSide->name() == interned)
            return classSide;
    }
    return nullptr;
}

} // namespace mvmplus
