// The course file road's shared helpers.

#include "courseplayer/library/LoaderSupport.h"

#include "courseplayer/library/CoursePaths.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Slots/qxIOSPathUtils.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry::course {

using namespace mvmplus;
using tapestry::kit::construct;
using tapestry::kit::courseClass;
using tapestry::kit::isA;

// Bridges native code and the script runtime for the loader classes: it converts between VM
// strings and UTF-8, builds and sends events, and copies bytes into and out of script byte arrays.
// The folder helpers read the class statics at each call, so a changed folder counts from the next
// resolution on. Both resolveIn forms end in the same two checks, one on the path's text and one
// on the real path.
std::string utf8(String* text)
{
    if (!text)
        return {};
    Utf8StringBuffer bytes(text);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

std::string utf8Of(MethodEnv* env, Atom value)
{
    // Tested first because atomToString would turn these values into the words "null" and
    // "undefined", which could pass for a file name.
    if (atomIsNullOrUndefined(value))
        return {};
    return utf8(atomToString(env->core(), value));
}

String* textFromUtf8(MethodEnv* env, const std::string& bytes)
{
    return env->core()->newStringUTF8(bytes.data(), static_cast<int32_t>(bytes.size()));
}

Atom newEvent(MethodEnv* env, const char* type)
{
    return construct(env, mvmplus::api::Type::Event, tapestry::kit::textAtom(env, type));
}

Atom newIOErrorEvent(MethodEnv* env, const char* text)
{
    return construct(env, mvmplus::api::Type::IOErrorEvent, tapestry::kit::textAtom(env, "ioError"), falseAtom,
        falseAtom, tapestry::kit::textAtom(env, text), intAtom(env->core(), 0));
}

bool isIOErrorEvent(MethodEnv* env, Atom event) { return isA(env, event, api::Type::IOErrorEvent); }

void dispatch(MethodEnv* env, Atom target, Atom event)
{
    tapestry::kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, target, event);
}

void listen(MethodEnv* env, Atom target, const char* type, Atom listener)
{
    tapestry::kit::call(env, mvmplus::api::Member::EventDispatcher_addEventListener, target,
        tapestry::kit::textAtom(env, type), listener);
}

void unlisten(MethodEnv* env, Atom target, const char* type, Atom listener)
{
    // Removal takes effect only for the same type and the same listener that listen was given;
    // another function leaves the first attached.
    tapestry::kit::call(env, mvmplus::api::Member::EventDispatcher_removeEventListener, target,
        tapestry::kit::textAtom(env, type), listener);
}

ByteArrayObject* newByteArray(MethodEnv* env)
{
    ClassClosure* byteArrays = env->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    // The first argument slot holds the receiver, here the class itself, and is not counted, hence
    // the 0 in the call.
    Atom argv[1] = { byteArrays->toAtom() };
    return static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, argv)));
}

ByteArrayObject* newByteArray(MethodEnv* env, const std::vector<uint8_t>& bytes)
{
    ByteArrayObject* array = newByteArray(env);
    if (!bytes.empty())
        array->buffer().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Writing moves the position to the end, so it is set back for a script to read from the first
    // byte.
    array->buffer().setPosition(0);
    return array;
}

std::vector<uint8_t> bytesOf(ByteArrayObject* bytes)
{
    const ByteArrayBuffer& buffer = bytes->buffer();
    const uint8_t* data = buffer.data();
    // A buffer without storage has a null data pointer and gives an empty vector. Otherwise the
    // result is a copy that later changes to the array do not touch.
    return data ? std::vector<uint8_t>(data, data + buffer.length()) : std::vector<uint8_t>();
}

Atom publishedLoadManager(MethodEnv* env) { return kit::statics<courseplayer::qxUtilsClassSlots>(env)->LoadManager; }

double xmlVersion(MethodEnv* env) { return kit::statics<courseplayer::qxUtilsClassSlots>(env)->XMLVersion; }

std::string cacheFolder(MethodEnv* env)
{
    return utf8(kit::statics<courseplayer::qxIOSPathUtilsClassSlots>(env)->CacheFolder);
}

std::string documentsFolder(MethodEnv* env)
{
    return utf8(kit::statics<courseplayer::qxIOSPathUtilsClassSlots>(env)->DocumentsFolder);
}

std::u16string thrownText(MethodEnv* env, Atom thrown)
{
    std::u16string text;
    // Turning the thrown value into text can run script and raise again; that second error is
    // dropped and the text stays empty.
    attempt(env, [&] { text = kit::textOf(env, thrown); });
    return text;
}

std::optional<std::string> resolveIn(MethodEnv* env, bool documents, const std::string& path)
{
    std::string folder = documents ? documentsFolder(env) : cacheFolder(env);
    // This looks at the text only and refuses "a/../b", and it also refuses an unset folder. The
    // next test is needed for a path like "a/b" where "a" is a link that leads out of the folder.
    std::optional<std::string> joined = resolveBelow(folder, path);
    if (joined && !realPathStaysBelow(folder, *joined))
        return std::nullopt;
    return joined;
}

std::optional<std::string> resolveIn(MethodEnv* env, bool documents, String* path)
{
    if (!path)
        return std::nullopt;
    return resolveIn(env, documents, utf8(path));
}

} // namespace tapestry::course
