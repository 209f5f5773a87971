/*
 * Makes native calls the way script code does: arguments become atoms, go onto the player's stack,
 * and the call runs with the clip's peer as caller. The constructor puts the class routines into
 * the player's table before installing the classes, so a test can construct bitmaps at once.
 * Objects that come back, and the helper objects built as arguments, pass through kept(), which
 * ties them to the global object and lists them for the destructor. Pixels can be checked along
 * two paths: through the class's own method with pixel32, or straight from the surface's buffer
 * with wordsOf.
 */
#pragma once

#include "runtime/api/natives/ClassicBitmapData.h"
#include "runtime/api/natives/ClassicFilters.h"
#include "runtime/api/natives/ClassicTransforms.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RasterTables.h"
#include "tests/runtime/api/bindings/BitmapDataScriptTest.h"
#include "tests/runtime/api/natives/ClassicClassesSupport.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {

constexpr uint32_t kClassicBitmapClass = 1100;

// The older model's BitmapData (class 1100) called as code of a clip of the platform player: its
// surfaces are that player's, beside the platform API's BitmapData objects of the same player. The
// objects of the model a test makes are kept by the global object and release their surfaces
// before the player goes.
class ClassicBitmapDataTest : public BitmapDataInScript {
protected:
    // The clip belongs to the platform player while its peer lives in the older model's player;
    // invoke passes that peer as the caller, which is how a native call finds its way from one
    // player to the other.
    ClassicBitmapDataTest()
        : classic(f.gc)
    {
        InitRasterTables();
        classic.displayRoutines[kClassicBitmapClass] = &bitmapDataClassRoutine;
        classic.displayRoutines[1105] = &colorTransformClassRoutine;
        // Of these, the tests construct 1102 as a blur and 1111 as the displacement map.
        for (uint32_t number : { 1102u, 1111u, 1112u })
            classic.displayRoutines[number] = filterClassRoutine(number);
        installClass(classic, "display", "BitmapData");
        installClass(classic, "geom", "Rectangle");
        installClass(classic, "geom", "Point");
        clip = SObject::create(&player);
        caller = clipPeerOf(classic, clip, true);
    }
    // Native data is released while both players still stand. An object kept twice is listed
    // twice; clearing its data and callback on the first visit leaves nothing for the second
    // visit, or for a later collection, to release again. The clip's peer goes before the clip
    // itself.
    ~ClassicBitmapDataTest() override
    {
        for (ScriptObject* object : owners) {
            if (NativeDataRelease release = object->auxData().releaseCallback)
                release(object, object->auxData().nativeData);
            object->setNativeData(nullptr);
            object->setNativeDataRelease(nullptr);
        }
        releaseClipPeer(classic, clip);
        clip->destroy();
    }

    // Null passes straight through and is not listed. The member name comes from the list's size,
    // so the first object is held as "kept0" and the next as "kept1".
    ScriptObject* kept(ScriptObject* object)
    {
        if (!object)
            return nullptr;
        SetMemberByName(
            getGlobalObject(classic, true), ("kept" + std::to_string(owners.size())).c_str(), objectAtom(object), 0);
        owners.push_back(object);
        return object;
    }
    // An atom that holds no object comes back unchanged, since kept ignores null.
    ScriptAtom keptAtom(ScriptAtom value)
    {
        kept(objectOf(value));
        return value;
    }

    // The call as code of the clip makes it; objects in the result are kept.
    ScriptAtom invoke(uint32_t classNumber, int32_t method, ScriptObject* self, const std::vector<ScriptAtom>& args,
        bool construct = false)
    {
        ScriptObject* function = harness.function(classNumber, method);
        ClassicState& state = classic.classic();
        // Pushed last to first, which leaves the first argument on top of the stack: for { x, y },
        // y goes down first and x ends up on top.
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            state.stack.push(*it);
        CallFunction(classic, self, caller, nullptr, static_cast<int32_t>(args.size()), construct, function);
        // The call leaves one result on the stack. It is popped here even when a test ignores it,
        // so the stack is level again for the next call.
        return keptAtom(state.stack.pop());
    }
    ScriptAtom call(ScriptObject* self, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return invoke(kClassicBitmapClass, method, self, args);
    }
    // A new BitmapData of the model (null when the construction yields none).
    ScriptObject* make(const std::vector<ScriptAtom>& args)
    {
        // Method 0 is the constructor and gets a fresh plain object as its receiver. That object
        // is kept before the call, so it is held while the construction runs.
        return objectOf(invoke(kClassicBitmapClass, 0, kept(classic.object()), args, true));
    }
    ScriptObject* make(int32_t width, int32_t height, bool transparent = true, uint32_t fill = 0xffffffff)
    {
        return make({ n(width), n(height), b(transparent), n(fill) });
    }
    using BitmapDataInScript::number;
    // The using declaration above keeps the base's overloads of this name visible; without it this
    // one would hide them.
    double number(ScriptAtom value) { return scriptAtomToNumber(classic, value); }
    double callNumber(ScriptObject* self, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return number(call(self, method, args));
    }

    ScriptAtom n(double value) { return numberAtom(classic, value); }
    static ScriptAtom b(bool value) { return booleanAtom(value); }
    ScriptAtom text(const char* value) { return tapestry::stringAtom(classic, value); }
    ScriptAtom members(const std::vector<std::pair<const char*, double>>& values)
    {
        ScriptObject* object = kept(classic.object());
        for (const auto& [name, value] : values)
            SetMemberByName(object, name, n(value), 0);
        return objectAtom(object);
    }
    // A plain object with four members, not an instance of the installed Rectangle class, so the
    // natives have to read it by member name.
    ScriptAtom rectAt(double x, double y, double w, double h)
    {
        return members({ { "x", x }, { "y", y }, { "width", w }, { "height", h } });
    }
    ScriptAtom pointAt(double x, double y) { return members({ { "x", x }, { "y", y } }); }
    ScriptAtom numbers(const std::vector<double>& values)
    {
        ScriptObject* array = kept(classic.array());
        for (double value : values)
            array->appendElement(n(value), 0);
        return objectAtom(array);
    }
    ScriptAtom objects(const std::vector<ScriptAtom>& values)
    {
        ScriptObject* array = kept(classic.array());
        for (ScriptAtom value : values)
            array->appendElement(value, 0);
        return objectAtom(array);
    }
    ScriptAtom colourTransform(const std::vector<double>& values)
    {
        std::vector<ScriptAtom> args;
        for (double value : values)
            args.push_back(n(value));
        return invoke(1105, 0, kept(classic.object()), args, true);
    }

    // The kind is tested before the cast because the native data is an untyped pointer: an object
    // of another kind, or null, gives null.
    static BitmapDataSurface* surfaceOf(const ScriptObject* object)
    {
        return object && object->kind() == 27 ? static_cast<BitmapDataSurface*>(object->auxData().nativeData) : nullptr;
    }
    // The words the bitmap stores, row by row (empty without pixels).
    static std::vector<uint32_t> wordsOf(const ScriptObject* object)
    {
        // A missing surface and a surface without pixels both end in the empty vector.
        BitmapDataSurface* surface = surfaceOf(object);
        PixelBuffer* pixels = surface ? surface->pixels() : nullptr;
        std::vector<uint32_t> words;
        if (!pixels)
            return words;
        for (int32_t y = 0; y < pixels->height(); ++y) {
            for (int32_t x = 0; x < pixels->width(); ++x) {
                uint32_t word;
                // Each row's address is asked for anew, so padding between rows does no harm. The
                // word is copied as stored, with no conversion, and pixel (x, y) lands at index y
                // * width + x.
                std::memcpy(&word, pixels->row(y) + x * 4, 4);
                words.push_back(word);
            }
        }
        return words;
    }
    // Straight ARGB of a pixel as getPixel32 answers it.
    uint32_t pixel32(ScriptObject* object, int32_t x, int32_t y)
    {
        return static_cast<uint32_t>(callNumber(object, 10, { n(x), n(y) }));
    }
    // A bitmap of the pattern the platform tests use (BitmapDataInScript::colourAt), width x height.
    ScriptObject* patterned(int32_t width, int32_t height, bool transparent)
    {
        // Starts from 0 and sets each pixel through method 11, so the stored words are the ones
        // the class itself makes of the colours.
        ScriptObject* made = make(width, height, transparent, 0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x)
                call(made, 11, { n(x), n(y), n(colourAt(x, y, transparent)) });
        }
        return made;
    }

    // Must stay above harness, which is initialised with it: members are built in this order and
    // destroyed in reverse.
    ClassicTestPlayer classic;
    NativeCallHarness harness { classic };
    SObject* clip = nullptr;
    ScriptObject* caller = nullptr;
    std::vector<ScriptObject*> owners;
};

} // namespace tapestry::test
