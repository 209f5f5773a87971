/*
 * Lets tests see which arguments native code hands to a script class constructor. installClass
 * puts a native class under lumen.<package>.<name>; when the code under test constructs it,
 * recordingConstructor writes the arguments onto the new object, and arguments() reads them back
 * as numbers. The two sides share the member names "count", "0", "1" and so on, so they must
 * change together. The bitmap host is independent of this and supplies pixel memory for surfaces.
 */
#pragma once

#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {

// Surfaces of plain pixel buffers.
struct PlainBitmapHost final : BitmapDataHost {
    // Tests the upper limit alone: a side of 8191 passes and 8192 does not.
    bool isValidBitmapSize(int32_t width, int32_t height) override { return width <= 8191 && height <= 8191; }
    std::unique_ptr<PixelBuffer> createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t) override
    {
        return std::make_unique<PixelBuffer>(width, height, format, false);
    }
    void accountBytes(int64_t) override { }
};

// A constructor that keeps its arguments on the new object as "count" and "0", "1", ...
inline void recordingConstructor(NativeCallInfo* info)
{
    ScriptObject* self = objectOf(info->thisAtom);
    if (!self)
        return;
    ScriptAtom count;
    count.setNumber(*info->player, info->argc);
    SetMemberByName(self, "count", count, 0);
    for (int32_t i = 0; i < info->argc; ++i)
        SetMemberByName(self, std::to_string(i).c_str(), info->args[i], 0);
}

// Installs lumen.<package>.<name> as a recording constructor.
inline void installClass(ClassicTestPlayer& player, const char* package, const char* name)
{
    ScriptObject* global = getGlobalObject(player, true);
    ScriptObject* lumen = objectOf(player.member(global, "lumen"));
    // Objects already on the path are reused, so installing a second class keeps the first one
    // reachable.
    if (!lumen) {
        lumen = player.object();
        SetMemberByName(global, "lumen", objectAtom(lumen), 0);
    }
    ScriptObject* space = objectOf(player.member(lumen, package));
    if (!space) {
        space = player.object();
        SetMemberByName(lumen, package, objectAtom(space), 0);
    }
    ScriptAtom constructor;
    makeNativeClass(&constructor, player, &recordingConstructor, 0, nullptr, nullptr);
    SetMemberByName(space, name, constructor, 0);
}

// A value that is no object gives an empty vector, just like an object constructed without
// arguments.
inline std::vector<double> arguments(ClassicTestPlayer& player, ScriptAtom made)
{
    std::vector<double> values;
    ScriptObject* object = objectOf(made);
    if (!object)
        return values;
    int32_t count = toInt32(player, player.member(object, "count"));
    for (int32_t i = 0; i < count; ++i)
        values.push_back(scriptAtomToNumber(player, player.member(object, std::to_string(i).c_str())));
    return values;
}

} // namespace tapestry::test
