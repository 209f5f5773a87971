#pragma once

#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptAtom.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class BitmapDataSurface;
class BitmapFilter;
class ClassicPlayer;
struct ColorTransform;
struct MATRIX;
struct SPOINT;
struct SRECT;
struct NativeCallInfo;
struct ScriptPlayerHandle;
class SObject;

// The older model's routines that hand geometry values to scripts and read them back, and the
// blend-mode names its natives share.

// The name of a blend-mode code (0 "opaque" to 14 "hardlight"); null for 15 and anything else.
const char* blendModeName(int32_t code);
// The code of a value (unwrapped first): 1 for undefined and null; a number's low byte when it is
// 1 to 15; a string equal (with case) to one of the names. False for anything else, the code left.
bool blendModeFromAtom(ClassicPlayer& player, ScriptAtom value, int32_t* code);

// The native data of a filter object of the older model: its own copy of a raster filter.
class ClassicFilterData final : public NativeFilterData {
public:
    explicit ClassicFilterData(std::unique_ptr<BitmapFilter> filter);
    ~ClassicFilterData() override;
    BitmapFilter* filter() const { return m_filter.get(); }

private:
    std::unique_ptr<BitmapFilter> m_filter;
};
// The script object of a filter read back from a display object: a new object of the class the
// global object's lumen.filters member names after the filter's class path, holding a copy of the
// filter; a plain object when that class or its prototype is missing (or the filter has no class
// of this model).
void filterScriptObject(const BitmapFilter& filter, ClassicPlayer& player, ScriptAtom* out);
// The object kinds of the filter classes (28 drop shadow to 36 displacement map).
constexpr uint8_t kFirstFilterKind = 28;
constexpr uint8_t kLastFilterKind = 36;
// The filter an object of a filter kind holds, or null.
BitmapFilter* nativeFilterOf(const ScriptObject* object);

// Holds the calling movie of a native call while its arguments are converted (which may run script
// that destroys the movie): movieGone answers whether it went meanwhile. A call without a calling
// movie holds nothing and is never gone.
class CallingMoviePin {
public:
    explicit CallingMoviePin(const NativeCallInfo* info);
    ~CallingMoviePin();
    CallingMoviePin(const CallingMoviePin&) = delete;
    CallingMoviePin& operator=(const CallingMoviePin&) = delete;
    bool movieGone() const;

private:
    ScriptPlayerHandle* m_handle = nullptr;
};

// The root node of the movie of the player's current security context (what a native call acts for
// when it has no calling movie), or null.
SObject* currentContextRoot(ClassicPlayer& player);

// The in-place conversions of native arguments: an object becomes its string or its number (which
// may run script); other values stay.
void toStringInPlace(ClassicPlayer& player, ScriptAtom* slot);
void toNumberInPlace(ClassicPlayer& player, ScriptAtom* slot);

// The display object a value names for the calling movie: a clip reference's, or the clip a string
// reaches as a target path (with the script-access check); null for anything else.
void* displayObjectOfAtom(NativeCallInfo* info, ScriptAtom value);
// Replaces a string by a reference to the clip it names as a target path, or by null when none is
// reached; other values stay.
void clipReferenceOfPath(NativeCallInfo* info, ScriptAtom* slot);

// The surface behind a value: a BitmapData object's, or that of the bitmap a clip the value names
// shows (realize: a pending library image is copied into the surface first); null otherwise.
BitmapDataSurface* bitmapSurfaceOfAtom(NativeCallInfo* info, ScriptAtom value, bool realize);
// The arguments (bitmap, rectangle, optional point) of a bitmap operation: 0, or -2 for no bitmap, -3
// for a bitmap without an image, -4 for no rectangle. The rectangle is in pixels; the point is
// (0, 0) when missing or unreadable.
int32_t readBitmapOperationArgs(NativeCallInfo* info, BitmapDataSurface** surface, SRECT* rect, SPOINT* point);

// New objects of the script classes lumen.geom.Rectangle, Matrix and ColorTransform, made by
// constructing the class that variable names for the calling movie; the record's result stays as it
// was when the variable names no object. Rectangles take pixels as given; a matrix its coefficients
// and its translation in pixels (twips / 20); a colour transform its multipliers / 256 and offsets.
void makeRectangleObject(NativeCallInfo* info, int32_t x, int32_t y, int32_t width, int32_t height);
void makeMatrixObject(NativeCallInfo* info, const MATRIX& matrix);
void makeColorTransformObject(NativeCallInfo* info, const ColorTransform& transform);
// A new lumen.geom.Point of (x, y) pixels, made the same way.
void makePointObject(NativeCallInfo* info, int32_t x, int32_t y);

// A new BitmapData object (kind 27) for the surface, of the class lumen.display.BitmapData as the
// global object's own members hold it; undefined when a step of that path or its prototype is missing.
void wrapBitmapData(ScriptAtom* out, NativeCallInfo* info, BitmapDataSurface* surface);
// The release callback of BitmapData objects: the surface's bytes leave the collector's account and
// the object's reference to it is dropped.
void releaseBitmapDataSurface(ScriptObject* object, void* nativeData);

// A matrix object's members into the matrix, in the player's form; false (the matrix left)
// for a value objectToMatrix refuses.
bool matrixObjectToNative(ClassicPlayer& player, ScriptAtom value, MATRIX* out);

// A new array of the numbers, in order.
void makeNumberArray(ScriptAtom* out, ClassicPlayer& player, const float* values, int32_t count);
void makeNumberArray(ScriptAtom* out, ClassicPlayer& player, const double* values, int32_t count);
// The first count elements of an array-like object by ToNumber (missing or undefined ones 0, as the
// padding of an array snapshot is); nothing written for
// a value that is no object.
void readNumberArray(ClassicPlayer& player, ScriptAtom value, float* out, int32_t count);
// Pushes the number on the player's value stack.
void pushNumber(ClassicPlayer& player, double value);

// The release callback of native data the collector owns: nothing to do.
void releaseNothing(ScriptObject* object, void* nativeData);

} // namespace tapestry
