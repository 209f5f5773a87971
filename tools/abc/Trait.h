#pragma once

#include "tools/abc/AbcFormat.h"

#include <cstdint>
#include <vector>

namespace tapestry::abc {

class ByteWriter;

// One trait of an instance, class, script or activation (a method body's trait list). Build one
// with the factory for its kind and adjust the fields as needed; fields that a kind does not use
// are ignored when it is written.
struct Trait {
    MultinameIndex name {}; // a qualified name
    TraitKind kind = TraitKind::Slot;
    uint8_t attributes = 0; // TraitAttribute::Final and Override
    uint32_t id = 0; // slot id (slot, const, class, function; 0 = next), dispatch id (method, getter, setter)
    MultinameIndex type {}; // slot and const: the declared type (0 = any)
    DefaultValue value {}; // slot and const
    MethodId methodId {}; // method, getter, setter, function
    ClassIndex classIndex {}; // class
    std::vector<MetadataIndex> metadata {};

    static Trait slot(MultinameIndex name, MultinameIndex type, DefaultValue value = {}, uint32_t slotId = 0)
    {
        return dataTrait(TraitKind::Slot, name, type, value, slotId);
    }
    static Trait constant(MultinameIndex name, MultinameIndex type, DefaultValue value = {}, uint32_t slotId = 0)
    {
        return dataTrait(TraitKind::Const, name, type, value, slotId);
    }
    static Trait method(MultinameIndex name, MethodId method, uint8_t attributes = 0)
    {
        return methodTrait(TraitKind::Method, name, method, attributes);
    }
    static Trait getter(MultinameIndex name, MethodId method, uint8_t attributes = 0)
    {
        return methodTrait(TraitKind::Getter, name, method, attributes);
    }
    static Trait setter(MultinameIndex name, MethodId method, uint8_t attributes = 0)
    {
        return methodTrait(TraitKind::Setter, name, method, attributes);
    }
    static Trait classTrait(MultinameIndex name, ClassIndex classIndex, uint32_t slotId = 0)
    {
        return { .name = name, .kind = TraitKind::Class, .id = slotId, .classIndex = classIndex };
    }
    static Trait function(MultinameIndex name, MethodId function, uint32_t slotId = 0)
    {
        return { .name = name, .kind = TraitKind::Function, .id = slotId, .methodId = function };
    }

private:
    static Trait dataTrait(TraitKind kind, MultinameIndex name, MultinameIndex type, DefaultValue value, uint32_t id)
    {
        return { .name = name, .kind = kind, .id = id, .type = type, .value = value };
    }
    static Trait methodTrait(TraitKind kind, MultinameIndex name, MethodId method, uint8_t attributes)
    {
        return { .name = name, .kind = kind, .attributes = attributes, .methodId = method };
    }
};

// Writes a trait list: its u30 count, then each trait.
void writeTraits(ByteWriter& out, const std::vector<Trait>& traits);

} // namespace tapestry::abc
