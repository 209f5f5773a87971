// The course file road's shared helpers.

#include "courseplayer/library/LoaderSupport.h"

#include "courseplayer/library/CoursePaths.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry::course {

using namespace mvmplus;
using tapestry::triggers::courseClass;
using tapestry::triggers::getProperty;

std::string utf8(String* text)
{
    if (!text)
        return {};
    Utf8StringBuffer bytes(text);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

std::string utf8Of(MethodEnv* env, Atom value)
{
    if (atomIsNullOrUndefined(value))
        return {};
    return utf8(atomToString(env->core(), value));
}

String* textFromUtf8(MethodEnv* env, const std::string& bytes)
{
    return env->core()->newStringUTF8(bytes.data(), static_cast<int32_t>(bytes.size()));
}

ClassClosure* apiClass(MethodEnv* env, uint32_t number)
{
    return static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(number);
}

Atom newEvent(MethodEnv* env, const char* type)
{
    return triggers::constructClass(env, apiClass(env, api::ClassNumber::Event), { triggers::textAtom(env, type) });
}

Atom newIOErrorEvent(MethodEnv* env, const char* text)
{
    return triggers::constructClass(env, apiClass(env, api::ClassNumber::IOErrorEvent),
        { triggers::textAtom(env, "ioError"), falseAtom, falseAtom, triggers::textAtom(env, text),
            intAtom(env->core(), 0) });
}

bool isIOErrorEvent(MethodEnv* env, Atom event)
{
    return apiClass(env, api::ClassNumber::IOErrorEvent)->isInstance(event);
}

void dispatch(MethodEnv* env, Atom target, Atom event)
{
    triggers::callMethod(env, target, "dispatchEvent", { event });
}

Atom ownMethod(MethodEnv* env, BaseObject* self, const char* name) { return getProperty(env, self->toAtom(), name); }

void listen(MethodEnv* env, Atom target, const char* type, Atom listener)
{
    triggers::callMethod(env, target, "addEventListener", { triggers::textAtom(env, type), listener });
}

void unlisten(MethodEnv* env, Atom target, const char* type, Atom listener)
{
    triggers::callMethod(env, target, "removeEventListener", { triggers::textAtom(env, type), listener });
}

ByteArrayObject* newByteArray(MethodEnv* env)
{
    ClassClosure* byteArrays = env->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { byteArrays->toAtom() };
    return static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, argv)));
}

ByteArrayObject* newByteArray(MethodEnv* env, const std::vector<uint8_t>& bytes)
{
    ByteArrayObject* array = newByteArray(env);
    if (!bytes.empty())
        array->buffer().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    array->buffer().setPosition(0);
    return array;
}

std::vector<uint8_t> bytesOf(ByteArrayObject* bytes)
{
    const ByteArrayBuffer& buffer = bytes->buffer();
    const uint8_t* data = buffer.data();
    return data ? std::vector<uint8_t>(data, data + buffer.length()) : std::vector<uint8_t>();
}

Atom publishedLoadManager(MethodEnv* env)
{
    return getProperty(env, courseClass(env, courseplayer::ClassNumber::qxUtils)->toAtom(), "LoadManager");
}

double xmlVersion(MethodEnv* env)
{
    return triggers::toNumber(
        getProperty(env, courseClass(env, courseplayer::ClassNumber::qxUtils)->toAtom(), "XMLVersion"));
}

std::string cacheFolder(MethodEnv* env)
{
    return utf8Of(
        env, getProperty(env, courseClass(env, courseplayer::ClassNumber::qxIOSPathUtils)->toAtom(), "CacheFolder"));
}

std::string documentsFolder(MethodEnv* env)
{
    return utf8Of(env,
        getProperty(env, courseClass(env, courseplayer::ClassNumber::qxIOSPathUtils)->toAtom(), "DocumentsFolder"));
}

std::optional<std::string> resolveIn(MethodEnv* env, bool documents, const std::string& path)
{
    return resolveBelow(documents ? documentsFolder(env) : cacheFolder(env), path);
}

std::optional<std::string> resolveIn(MethodEnv* env, bool documents, String* path)
{
    if (!path)
        return std::nullopt;
    return resolveIn(env, documents, utf8(path));
}

} // namespace tapestry::course
