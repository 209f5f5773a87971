#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"

#include <cstddef>
#include <cstdint>

namespace tapestry {

class ClassicPlayer;
class StringRep16;

// One record of the class-number table: a class number and the routine of its class.
struct NativeClassRecord {
    uint32_t classNumber;
    NativeRoutine routine;
};

// The 68 classes of the older model, in table order; searched linearly, the first match wins.
const NativeClassRecord* nativeClassTable();
constexpr size_t kNativeClassCount = 68;
// The routine of a class number (through the player's cache, which also remembers unknown numbers).
NativeRoutine nativeRoutineOf(ClassicPlayer& player, uint32_t classNumber);
// The class number a routine whose class is not built yet last ran for (0 before any); those
// routines leave the result undefined.
uint32_t lastUnbuiltClassCalled();

// A native function object of the class into out (unchanged for an unknown class number), with its
// own prototype object when withPrototype is set.
void makeNativeFunction(
    ClassicPlayer& player, uint32_t classNumber, int32_t methodIndex, bool withPrototype, ScriptAtom* out);
// A native function of any routine stored in the object under the name (attributes 0).
void addNativeFunction(
    ClassicPlayer& player, ScriptObject* object, const char* name, NativeRoutine routine, int32_t methodIndex);
// A constructor of any routine with its prototype.
void makeNativeClass(ScriptAtom* out, ClassicPlayer& player, NativeRoutine routine, int32_t methodIndex,
    ScriptObject** function, ScriptObject** prototype);
// Gives the object "constructor" and "__proto__" of the global constructor of that name.
void setObjectClass(ClassicPlayer& player, ScriptObject* object, StringRep16* className, bool hidePrototype);
void setObjectClassByName(ClassicPlayer& player, ScriptObject* object, const char* className, bool hidePrototype);

// The native object behind an instance of a filter class; releaseNativeFilter, the release callback
// of those instances, deletes it (nothing for null native data).
class NativeFilterData {
public:
    virtual ~NativeFilterData() = default;
};
void releaseNativeFilter(ScriptObject* object, void* nativeData);

// The release callback of native data that is a block from the system allocator: frees it.
void releasePlainNativeData(ScriptObject* object, void* nativeData);
// Whether a constructor may take the receiver over: a plain object without native data or release
// callback that is no function.
bool isPlainObject(const ScriptObject* object);

// The wrapper classes Number (106: method 2 construct or convert, 1 toString with a radix, 0 valueOf;
// the value a system-allocated double) and Boolean (107: the same methods; the value the native-data
// word 0 or 1).
void numberClassRoutine(NativeCallInfo* info);
// What every object and function shares (class 101): 0 watch, 1 unwatch, 2 addProperty, 3 valueOf,
// 4 toString, 5 hasOwnProperty, 6 isPrototypeOf, 7 propertyIsEnumerable, 8 registerClass, 9 the
// Object constructor, 10 call, 11 apply, 12 broadcastMessage (to the elements of "_listeners").
void objectClassRoutine(NativeCallInfo* info);
void booleanClassRoutine(NativeCallInfo* info);
// The small system classes (SystemClasses.cpp), acting only where the player allows: 2401 the
// cross-domain cache (206 trims it to its limit, 207 answers its used size) and 2198 the application
// URL check (101) for application content; 1066 (0, one argument) hands a text to the platform's
// text hook, which does nothing here, for content that may reach the platform, and writes a policy
// warning for any other.
void policyCacheClassRoutine(NativeCallInfo* info);
void applicationUrlClassRoutine(NativeCallInfo* info);
void platformTextClassRoutine(NativeCallInfo* info);
// The small classes (SmallClasses.cpp). 1 (any method): (object, names, set bits, clear bits)
// changes the attributes of the named own members (null: every member), or with no bits sets
// "length" to 0. 2: whether the current action context was entered by a construct call. 3: 0 to
// string, 1 to number, 2 to boolean, 3 to object (one argument each), 4 this number in a radix.
// 4: (object, class, "names", first index) installs native methods (0) or getter/setter pairs (1),
// a name's version prefix hiding it from older content. 5: 0 show, 1 hide the pointer. 9: repaint
// after the event. 15 (0): the load check of a URL for this object's context. 102: 0 upper, 1 lower
// case of the ASCII letters of this text. 800: 0 the last key's character, 1 its key code, 2 and 3
// key down and toggled (always false here), 4 whether the keyboard is accessible.
void memberAttributesClassRoutine(NativeCallInfo* info);
void constructCallClassRoutine(NativeCallInfo* info);
void typeConversionClassRoutine(NativeCallInfo* info);
void nativeMethodInstallerClassRoutine(NativeCallInfo* info);
void mousePointerClassRoutine(NativeCallInfo* info);
void updateAfterEventClassRoutine(NativeCallInfo* info);
void urlCheckClassRoutine(NativeCallInfo* info);
void stringCaseClassRoutine(NativeCallInfo* info);
void keyboardClassRoutine(NativeCallInfo* info);
// Math (class 200): 0 abs, 1 min, 2 max, 3 sin, 4 cos, 5 atan2, 6 tan, 7 exp, 8 log, 9 sqrt,
// 10 round, 11 random, 12 floor, 13 ceil, 14 atan, 15 asin, 16 acos, 17 pow, 18 isNaN, 19 isFinite.
void mathClassRoutine(NativeCallInfo* info);
// The global string functions (class 100): 0 escape, 1 unescape, 2 parseInt, 3 parseFloat, 4 trace,
// 5 the XML escape.
void globalFunctionsClassRoutine(NativeCallInfo* info);
// Date (class 103, LegacyDate.cpp): 256 the constructor, 257 UTC, 0-20 on local time and 128 up
// the same on universal time.
void dateClassRoutine(NativeCallInfo* info);
// String (251): 0 construct or convert, 1 valueOf, 2 toString, 3 toUpperCase, 4 toLowerCase, 5 charAt,
// 6 charCodeAt, 7 concat, 8 indexOf, 9 lastIndexOf, 10 slice, 11 substring, 12 split, 13 substr,
// 14 fromCharCode. Splitting follows the old rules for a calling movie under content below version 6.
void stringClassRoutine(NativeCallInfo* info);
// Array (252): 0 construct, 1 push, 2 pop, 3 concat, 4 shift, 5 unshift, 6 slice, 7 join, 8 splice,
// 9 toString, 10 sort, 11 reverse, 12 sortOn. Sorting copies the elements once and permutes their
// positions; a compare function runs through the calling movie.
void arrayClassRoutine(NativeCallInfo* info);
// Loading and sending (301): 0 load into this object, 1 send this object's text, 2 send it and load
// the answer into another object (each true when a request went to the player), 3 decode
// URL-encoded text into this object's members.
void variablesClassRoutine(NativeCallInfo* info);
// The XML token list (300, any method): (text, output object, ignore-white) stores the markup
// tokenizer's tokens as objects under "0", "1" ...; the result is 0 or the tokenizer's error.
void xmlTokenListClassRoutine(NativeCallInfo* info);
// The range rule of slices: negative positions count from the end, both are clamped to 0..n and
// the end is kept at or after the start.
void normaliseSliceRange(int32_t n, int32_t& start, int32_t& end);

// The routine behind "VEvaride" (method 0) and "MWconstructor" (method 1).
void nativeFactoryRoutine(NativeCallInfo* info);
void netConnectionConstructor(NativeCallInfo* info);
// NetStream: the constructor (connection, peer id) runs the stream engine's command 200 with the new
// object first; its prototype has close, attachAudio, attachVideo, send and setBufferTime (class
// 2101, methods 0 to 4), play, play2, seek, pause, publish, receiveAudio and receiveVideo (command
// 202 with their name and no responder), "onResult" (command 201, the server's stream id) and the
// property "checkPolicyFile" (5 and 6). The engine's commands reach the player's net streams.
void netStreamConstructor(NativeCallInfo* info);
void installNetStreamClass(ClassicPlayer& player, ScriptObject* global);
// SharedObject.getRemote (name, remote URI, persistence, secure): the live remote object of class
// 2106's find (203), else a new SharedObject that its create (205) makes remote, else null. The
// prototype has connect, send, flush, close, getSize, setFps and clear (class 2106, methods 0 to 6).
void sharedObjectGetRemote(NativeCallInfo* info);
// SharedObject.getLocal (name, local path, secure): the live local object of the find (202), else a
// new SharedObject that the create (204) makes local and loads from its file, else null. The class's
// deleteAll and getDiskUsage are methods 206 and 207.
void sharedObjectGetLocal(NativeCallInfo* info);
void emptyConstructor(NativeCallInfo* info);
void privateBytesGetter(NativeCallInfo* info);

// The global object of the origin that governs the current security context; with create, made
// first when the origin has none. Null without a current security context.
ScriptObject* getGlobalObject(ClassicPlayer& player, bool create);
bool createGlobalObject(ClassicPlayer& player);
void installGlobalClasses(ClassicPlayer& player, ScriptObject* movie, ScriptObject* global);
// The constructors registered for library symbols in the current security context. registerClass
// replaces an earlier constructor of the symbol (by the case rule; the earlier one loses its path
// text) or, with no constructor, only removes it; the registered constructor keeps the symbol as
// its path text. False without a current security context.
bool registerClass(ClassicPlayer& player, const char* symbol, ScriptObject* constructor);
ScriptObject* registeredClass(ClassicPlayer& player, const StringRep16* symbol);
// Gives a newly placed display object's peer its class, in the context of its movie: a clip its
// registered class's constructor (or only the MovieClip class without one), a button, text field or
// video with an instance name the global class function of its kind. A constructor runs as a clip
// construction (a clip with an onLoad handler whose content is not loaded yet then has its load
// action queued); without one the construct event runs and the init object is applied.
void bindClipClass(ClassicPlayer& player, void* displayObject);

// The class name the debugger reports for an object, as a string atom.
ScriptAtom objectClassName(ClassicPlayer& player, ScriptObject* object);
// The same name kept in the object's class-name cache: computed on the first request.
ScriptAtom getClassNameCache(ClassicPlayer& player, ScriptObject* object);

} // namespace tapestry
