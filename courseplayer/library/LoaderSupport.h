#pragma once

#include "courseplayer/triggers/EngineBodies.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus {
class ByteArrayObject;
class ClassClosure;
}

// What the course file road's compiled bodies share: UTF-8 paths of texts, the platform's events,
// listeners that are the receiver's own methods, and byte arrays filled from native bytes.
namespace tapestry::course {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;
using mvmplus::String;

std::string utf8(String* text);
// The platform API class of that number.
mvmplus::ClassClosure* apiClass(MethodEnv* env, uint32_t number);
std::string utf8Of(MethodEnv* env, Atom value);
String* textFromUtf8(MethodEnv* env, const std::string& bytes);

// new Event(type) (not bubbling, not cancellable) and new IOErrorEvent("ioError", false, false, text, 0).
Atom newEvent(MethodEnv* env, const char* type);
Atom newIOErrorEvent(MethodEnv* env, const char* text);
bool isIOErrorEvent(MethodEnv* env, Atom event);
void dispatch(MethodEnv* env, Atom target, Atom event);

// The receiver's public method `name` as a listener (a method closure: equal closures remove one another).
Atom ownMethod(MethodEnv* env, BaseObject* self, const char* name);
void listen(MethodEnv* env, Atom target, const char* type, Atom listener);
void unlisten(MethodEnv* env, Atom target, const char* type, Atom listener);

mvmplus::ByteArrayObject* newByteArray(MethodEnv* env);
mvmplus::ByteArrayObject* newByteArray(MethodEnv* env, const std::vector<uint8_t>& bytes);
// The bytes of a byte array from 0 to its length.
std::vector<uint8_t> bytesOf(mvmplus::ByteArrayObject* bytes);

// The load manager published in qxUtils.LoadManager.
Atom publishedLoadManager(MethodEnv* env);
// qxUtils.XMLVersion.
double xmlVersion(MethodEnv* env);

// The two folders of qxIOSPathUtils (UTF-8), and a course-relative path resolved below one of them.
std::string cacheFolder(MethodEnv* env);
std::string documentsFolder(MethodEnv* env);
std::optional<std::string> resolveIn(MethodEnv* env, bool documents, String* path);
std::optional<std::string> resolveIn(MethodEnv* env, bool documents, const std::string& path);

// Runs `body`; a script error it raises is caught and dropped. False when one was raised.
template <class Body> bool attempt(MethodEnv* env, Body&& body)
{
    mvmplus::ExceptionFrame frame(env->core());
    try {
        body();
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        return false;
    }
}

} // namespace tapestry::course
