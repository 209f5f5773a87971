/*
 * Serialises trait lists: a count, then for each trait its name, a kind byte, the fields of that
 * kind and an optional metadata list. A reader learns the layout from the kind byte alone, so its
 * kind and metadata bit must agree with what is written after it. Bad input throws, and bytes
 * written before the throw stay in the writer.
 */
#include "tools/abc/Trait.h"

#include "tools/abc/ByteWriter.h"

#include <string>

namespace tapestry::abc {

namespace {

void writeTrait(ByteWriter& out, const Trait& trait)
{
    constexpr uint8_t declaredAttributes = TraitAttribute::Final | TraitAttribute::Override;
    if (trait.attributes & ~declaredAttributes)
        throw AbcWriteError("trait attributes " + std::to_string(trait.attributes)
            + ": only Final and Override are declared, the metadata bit follows the metadata list");

    uint8_t attributes = trait.attributes;
    if (!trait.metadata.empty())
        attributes |= TraitAttribute::Metadata;
    out.u30(trait.name.value, "trait name");
    // The two are joined without a shift, so the attribute constants must already lie clear of the
    // kind's bits.
    out.u8(static_cast<uint8_t>(trait.kind) | attributes);
    switch (trait.kind) {
    case TraitKind::Slot:
    case TraitKind::Const:
        out.u30(trait.id, "slot id");
        out.u30(trait.type.value, "slot type");
        out.u30(trait.value.index, "slot value index");
        // Index 0 means no default value, and then the value kind byte is absent altogether.
        if (trait.value.index)
            out.u8(static_cast<uint8_t>(trait.value.kind));
        break;
    case TraitKind::Method:
    case TraitKind::Getter:
    case TraitKind::Setter:
        out.u30(trait.id, "dispatch id");
        out.u30(trait.methodId.value, "trait method id");
        break;
    case TraitKind::Class:
        out.u30(trait.id, "slot id");
        out.u30(trait.classIndex.value, "trait class index");
        break;
    case TraitKind::Function:
        out.u30(trait.id, "slot id");
        out.u30(trait.methodId.value, "trait function id");
        break;
    default:
        throw AbcWriteError("trait kind " + std::to_string(static_cast<int>(trait.kind)) + " has no field layout");
    }
    // Must test the same condition as the metadata bit above: an empty list writes not even a zero
    // count.
    if (!trait.metadata.empty()) {
        out.u30(trait.metadata.size(), "trait metadata count");
        for (MetadataIndex metadata : trait.metadata)
            out.u30(metadata.value, "trait metadata index");
    }
}

} // namespace

void writeTraits(ByteWriter& out, const std::vector<Trait>& traits)
{
    out.u30(traits.size(), "trait count");
    for (const Trait& trait : traits)
        writeTrait(out, trait);
}

} // namespace tapestry::abc
