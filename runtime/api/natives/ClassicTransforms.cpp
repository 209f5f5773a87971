/*
 * Gives script three ways to read and change how a clip is placed and coloured. The first is a
 * value object that owns eight doubles, a multiplier and an offset for each channel, and touches
 * no clip. The second is a transform object bound to one clip through a handle, which copies
 * matrices and colour transforms between script objects and the clip's node. The third is a colour
 * object that finds its clip anew on each call through its "target" member. In the last two, a
 * setter reads its argument before it stores anything on the node, then invalidates the node and
 * marks it as changed by script.
 */
#include "runtime/api/natives/ClassicTransforms.h"

#include "runtime/api/natives/ClassicGeometry.h"
#include "runtime/api/natives/ClassicMovieClip.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/FloatMatrix.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <array>
#include <cstring>

namespace tapestry {

namespace {

constexpr uint8_t kTransformKind = 38;
// Four channels with a multiplier and an offset each.
constexpr int32_t kValueCount = 8;
// The positions of the eight values in a ColorTransform's block.
enum Value : int32_t {
    // Multipliers sit at even positions and each offset directly follows its multiplier. The
    // identity fill and the concatenation loop depend on this layout.
    kRedMultiplier,
    kRedOffset,
    kGreenMultiplier,
    kGreenOffset,
    kBlueMultiplier,
    kBlueOffset,
    kAlphaMultiplier,
    kAlphaOffset,
};
// The block positions of the constructor's arguments, and of the properties 101/102 to 115/116.
constexpr Value kConstructorOrder[] = { kRedMultiplier, kGreenMultiplier, kBlueMultiplier, kAlphaMultiplier, kRedOffset,
    kGreenOffset, kBlueOffset, kAlphaOffset };
// Indexed by property, with alpha ahead of the colours, unlike the constructor's order.
constexpr Value kPropertyOrder[] = { kAlphaMultiplier, kRedMultiplier, kGreenMultiplier, kBlueMultiplier, kAlphaOffset,
    kRedOffset, kGreenOffset, kBlueOffset };
// From here on odd methods read and even ones write, two for each property.
constexpr int32_t kFirstProperty = 101;
constexpr int32_t kColourRead = 117;
constexpr int32_t kColourWrite = 118;

// Frees the block that constructColorTransform takes from sysAlloc, so the two must stay a
// matching pair.
void releaseColorTransformValues(ScriptObject*, void* nativeData) { tbgc::sysFreeIfSet(nativeData); }

// Null for an object of another kind, whose native data is not a block of doubles.
double* valuesOf(ScriptObject* object)
{
    if (!object || object->kind() != ScriptObject::kColorTransform)
        return nullptr;
    return static_cast<double*>(object->auxData().nativeData);
}

void constructColorTransform(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    // Eight or more arguments count as a full set, and those past the eighth are ignored. They are
    // converted before the receiver is checked, so a refused call converts them as well.
    if (info->argc > 7) {
        for (int32_t i = 0; i < kValueCount; ++i)
            toNumberInPlace(player, &info->args[i]);
    }
    ScriptObject* self = objectOf(info->thisAtom);
    // A receiver with a release callback already holds native data and is not overwritten.
    if (!info->isConstruct || !isPlainObject(self) || self->auxData().releaseCallback)
        return;
    auto* values = static_cast<double*>(tbgc::sysAlloc(kValueCount * sizeof(double)));
    // Starts as the identity, multipliers 1 and offsets 0. This is also the result for no
    // arguments, for two to seven, and for a single one that is not usable as a colour transform.
    for (int32_t i = 0; i < kValueCount; ++i)
        values[i] = i % 2 == 0 ? 1.0 : 0.0;
    if (info->argc > 7) {
        for (int32_t i = 0; i < kValueCount; ++i)
            values[kConstructorOrder[i]] = scriptAtomToNumber(player, info->args[i]);
    } else if (info->argc == 1) {
        // Read into a local block first, so that a failed read leaves the identity whole.
        double copied[kValueCount];
        if (colorTransformObjectValues(player, info->args[0].unboxed(), copied))
            std::memcpy(values, copied, sizeof(copied));
    }
    self->setKind(ScriptObject::kColorTransform);
    self->setNativeData(values);
    self->setNativeDataRelease(&releaseColorTransformValues);
}

// this = this followed by second, channel by channel.
void concatColorTransform(NativeCallInfo* info, double* values)
{
    // A separate copy of the argument's values, so an object can be concatenated with itself.
    double second[kValueCount];
    if (info->argc < 1 || !colorTransformObjectValues(*info->player, info->args[0].unboxed(), second))
        return;
    for (int32_t c = 0; c < kValueCount; c += 2) {
        // The offset goes first because it needs the old multiplier. With 0.5 and 10 here and 2
        // and 20 in second, the offset becomes 10 + 0.5 * 20 = 20 and the multiplier 1. The result
        // equals applying second's pair to a value and then this object's old pair.
        values[c + 1] += values[c] * second[c + 1];
        values[c] *= second[c];
    }
}

// ---- Transform ----

// The display node of a Transform object's clip, or null once the object is none or the clip gone.
SObject* nodeOfTransform(ScriptAtom self)
{
    ScriptObject* object = objectOf(self);
    if (!object || object->kind() != kTransformKind)
        return nullptr;
    // The object keeps a handle, not a node pointer, and resolves it on each call, so a clip that
    // has gone shows up as null.
    auto* handle = static_cast<ScriptObjectHandle*>(object->auxData().nativeData);
    ScriptObject* clip = handle ? handle->resolve(false) : nullptr;
    return clip ? static_cast<SObject*>(clip->getDisplayObject()) : nullptr;
}

void constructTransform(NativeCallInfo* info)
{
    ScriptObject* self = objectOf(info->thisAtom);
    ScriptAtom clip = info->argc == 1 ? info->args[0].unboxed() : ScriptAtom();
    if (!info->isConstruct || !isPlainObject(self))
        return;
    if (clip.kind() != ScriptAtom::kMovieClip) {
        // Anything but one clip reference: the construction yields undefined.
        info->thisAtom = ScriptAtom();
        return;
    }
    auto* handle = static_cast<ScriptObjectHandle*>(clip.getPointer());
    ScriptObject* peer = handle ? handle->resolve(false) : nullptr;
    // A reference that no longer leads to a displayed clip leaves the object plain, and later
    // calls on it find no node.
    if (!peer || !peer->getDisplayObject())
        return;
    self->setKind(kTransformKind);
    // Stores the clip's handle, which nodeOfTransform reads back from the native data.
    self->setNativeObject(peer->getHandle());
}

// Has to follow each change to the node's matrix or colour transform made by
// transformClassRoutine.
void changed(SObject* node)
{
    invalidateClipNode(node);
    markClipChangedByScript(node);
}

} // namespace

void colorTransformClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    if (method == 0) {
        constructColorTransform(info);
        return;
    }
    const bool isProperty = method >= kFirstProperty && method <= kColourWrite;
    const bool isWrite = isProperty && method % 2 == 0;
    // Converted before the values are fetched, since conversion may run script.
    if (isWrite && info->argc >= 1)
        toNumberInPlace(player, &info->args[0]);
    double* values = valuesOf(objectOf(info->thisAtom));
    if (!values)
        return;
    if (method == 1) {
        concatColorTransform(info, values);
        return;
    }
    // A write without an argument leaves the value as it was.
    if (!isProperty || (isWrite && info->argc < 1))
        return;
    if (method == kColourRead) {
        // Going through uint32_t keeps the shifts defined for negative offsets. Offsets of 18, 52
        // and 86 read as 0x123456.
        auto whole = [](double v) { return static_cast<uint32_t>(numberToInt32(v)); };
        uint32_t rgb = whole(values[kRedOffset]) << 16 | whole(values[kGreenOffset]) << 8 | whole(values[kBlueOffset]);
        info->result.assignNumber(player, static_cast<int32_t>(rgb));
        return;
    }
    if (method == kColourWrite) {
        int32_t v = toInt32(player, info->args[0]);
        // With the colour multipliers at 0 only the offsets decide the colour. The alpha pair is
        // not touched.
        values[kRedMultiplier] = values[kGreenMultiplier] = values[kBlueMultiplier] = 0;
        values[kRedOffset] = (v >> 16) & 0xff;
        values[kGreenOffset] = (v >> 8) & 0xff;
        values[kBlueOffset] = v & 0xff;
        return;
    }
    // Two methods share each entry: 103 and 104 both give index 1, the red multiplier, and the
    // even one writes it.
    double& value = values[kPropertyOrder[(method - kFirstProperty) / 2]];
    if (isWrite)
        value = scriptAtomToNumber(player, info->args[0]);
    else
        info->result.assignNumber(player, value);
}

void transformClassRoutine(NativeCallInfo* info)
{
    if (info->methodIndex == 0) {
        constructTransform(info);
        return;
    }
    // Looked up once for all methods but the constructor; with no clip, getters leave the result
    // unset and setters do nothing.
    SObject* node = nodeOfTransform(info->thisAtom);
    if (!node)
        return;
    ClassicPlayer& player = *info->player;
    switch (info->methodIndex) {
    case 101:
        makeMatrixObject(info, node->matrix());
        break;
    case 102: {
        MATRIX matrix;
        // The matrix is read in full before the node is touched, so an unusable argument leaves
        // the clip as it was.
        if (info->argc < 1 || !objectToMatrix(player, info->args[0].unboxed(), &matrix))
            return;
        node->setMatrix(matrix);
        changed(node);
        break;
    }
    case 103: {
        FloatMatrix concatenated;
        NodeMatrices::getConcatenatedMatrix(node, concatenated, false);
        MATRIX matrix;
        matrix.setFloatIdentity();
        // The casts drop the fraction of the translation towards zero, so 12.7 becomes 12 and
        // -12.7 becomes -12.
        matrix.setFromDoubles(concatenated.a, concatenated.b, concatenated.c, concatenated.d,
            static_cast<int32_t>(concatenated.tx), static_cast<int32_t>(concatenated.ty));
        makeMatrixObject(info, matrix);
        break;
    }
    case 105:
        makeColorTransformObject(info, node->colorTransform());
        break;
    case 106: {
        double values[kValueCount];
        // As with the matrix, a failed read returns before the node changes.
        if (info->argc < 1 || !colorTransformObjectValues(player, info->args[0].unboxed(), values))
            return;
        ColorTransform record;
        makeColorTransform(&record, values);
        node->setColorTransform(record);
        changed(node);
        break;
    }
    case 107: {
        ColorTransform accumulated;
        NodeMatrices::getConcatenatedColorTransform(node, accumulated);
        makeColorTransformObject(info, accumulated);
        break;
    }
    case 109: {
        // The edges become a position and a size: xmin 10 and xmax 110 give x 10 and width 100.
        SRECT bounds { 0, 0, 0, 0 };
        NodeMatrices::getPixelBounds(node, bounds);
        makeRectangleObject(info, bounds.xmin, bounds.ymin, bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
        break;
    }
    default:
        break;
    }
}

namespace {

// The members of a colour object, channel by channel (red, green, blue, alpha): percentage, offset.
constexpr const char* kColourMembers[] = { "ra", "rb", "ga", "gb", "ba", "bb", "aa", "ab" };

// The clip whose colour a colour object changes, or null (no target, no clip, or application content
// reached from another context).
SObject* colourTarget(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* self = objectOf(info->thisAtom.unboxed());
    // The target is an ordinary member looked up on every call, so script can point the same
    // object at another clip.
    MemberSlot* target = self ? self->findMember(player.classic().intern("target")) : nullptr;
    if (!target || target->value.unboxed().isUndefined())
        return nullptr;
    char* path = scriptAtomToCString(player, target->value);
    // The path is resolved from the calling movie's clip, or from level 0 when there is none.
    void* base = info->movie ? info->movie->getDisplayObject() : nullptr;
    auto* clip = static_cast<SObject*>(resolveTargetPathChecked(player, base ? base : player.levelRoot(0), path));
    // The path string belongs to this function and is freed before the early returns below.
    tbgc::sysFree(path);
    if (!clip)
        return nullptr;
    SecurityContext* owner = player.clipSecurityContext(clip);
    SecurityContext* current = player.currentSecurityContext();
    if (owner && owner->isApplicationContent() && current && current != owner)
        return nullptr;
    return clip;
}

// The four (multiplier, offset) pairs of a transform in the members' channel order.
struct ChannelRefs {
    // These point into the transform passed to channelsOf, so they must not outlive it.
    int16_t* multiplier;
    int16_t* offset;
};
std::array<ChannelRefs, 4> channelsOf(ColorTransform& transform)
{
    // The order has to match kColourMembers, where channel i owns the names at 2 * i and 2 * i +
    // 1.
    return { { { &transform.redMultiplier, &transform.redOffset },
        { &transform.greenMultiplier, &transform.greenOffset }, { &transform.blueMultiplier, &transform.blueOffset },
        { &transform.alphaMultiplier, &transform.alphaOffset } } };
}

void setColourTransform(NativeCallInfo* info, ColorTransform& transform)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* members = info->argc >= 1 ? objectOf(info->args[0].unboxed()) : nullptr;
    if (!members)
        return;
    std::array<ChannelRefs, 4> channels = channelsOf(transform);
    for (size_t i = 0; i < channels.size(); ++i) {
        // A member that is absent leaves its part of the transform unchanged. 100 percent is
        // stored as 256 and 50 as 128, while 33 gives 84 because the division truncates. The
        // product is formed in 64 bits so that a large percentage cannot overflow it.
        if (MemberSlot* percentage = members->findMember(player.classic().intern(kColourMembers[2 * i])))
            *channels[i].multiplier = static_cast<int16_t>(int64_t(toInt32(player, percentage->value)) * 256 / 100);
        if (MemberSlot* offset = members->findMember(player.classic().intern(kColourMembers[2 * i + 1])))
            *channels[i].offset = static_cast<int16_t>(toInt32(player, offset->value));
    }
}

void getColourTransform(NativeCallInfo* info, ColorTransform& transform)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom made;
    made.setNewObject(player);
    ScriptObject* object = objectOf(made);
    if (!object)
        return;
    std::array<ChannelRefs, 4> channels = channelsOf(transform);
    for (size_t i = 0; i < channels.size(); ++i) {
        ScriptAtom percentage;
        // The reverse of the scaling in setColourTransform, but with a fraction: 256 reads as 100,
        // and 84 as 32.8125, so a percentage may not come back exactly as it was set.
        percentage.setNumber(player, *channels[i].multiplier * 100.0 / 256.0);
        SetMemberByName(object, kColourMembers[2 * i], percentage, 0);
        ScriptAtom offset;
        offset.setNumber(player, *channels[i].offset);
        SetMemberByName(object, kColourMembers[2 * i + 1], offset, 0);
    }
    setObjectClassByName(player, object, "Object", false);
    info->result.assign(made);
}

} // namespace

void clipColorClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    // The arguments are prepared before the target is looked up, since converting them may run
    // script.
    if (method == 0 && info->argc >= 1) {
        toNumberInPlace(player, &info->args[0]);
    } else if (method == 1 && info->argc >= 1) {
        copyNamedNumbers(player, &info->args[0], kColourMembers, 8);
    }
    // Other method indices never reach the lookup, so the default case of the switch below stands
    // for method 3 alone.
    SObject* clip = method >= 0 && method <= 3 ? colourTarget(info) : nullptr;
    if (!clip)
        return;
    // A working copy: methods 0 and 1 edit it and fall through to the store at the end, while 2
    // and 3 only read it and return.
    ColorTransform transform = clip->colorTransform();
    switch (method) {
    case 0: {
        if (info->argc < 1)
            return;
        const int32_t colour = toInt32(player, info->args[0]);
        // The colour replaces the clip's own colours and leaves alpha alone: 0xFF8000 gives
        // offsets 255, 128 and 0.
        transform.redMultiplier = transform.greenMultiplier = transform.blueMultiplier = 0;
        transform.redOffset = static_cast<int16_t>((colour >> 16) & 0xff);
        transform.greenOffset = static_cast<int16_t>((colour >> 8) & 0xff);
        transform.blueOffset = static_cast<int16_t>(colour & 0xff);
        break;
    }
    case 1:
        // An argument that is no object leaves the copy unedited, yet the clip is still stored to
        // and flagged below.
        setColourTransform(info, transform);
        break;
    case 2:
        // Built from the offsets alone; the multipliers play no part in the number.
        info->result.assignNumber(
            player, int32_t(transform.redOffset) << 16 | int32_t(transform.greenOffset) << 8 | transform.blueOffset);
        return;
    default:
        getColourTransform(info, transform);
        return;
    }
    // Runs after the last edit of the channels and before the transform is handed to the clip.
    transform.classify();
    clip->setColorTransform(transform);
    invalidateClipNode(clip);
    clip->setFlags(DisplayListOperations::kScriptControlled);
}

} // namespace tapestry
