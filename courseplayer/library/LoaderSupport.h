#pragma once

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/ExtensionContextObject.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/FileStreamScriptObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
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
std::string utf8Of(MethodEnv* env, Atom value);
String* textFromUtf8(MethodEnv* env, const std::string& bytes);

// new Event(type) (not bubbling, not cancellable) and new IOErrorEvent("ioError", false, false, text, 0).
Atom newEvent(MethodEnv* env, const char* type);
Atom newIOErrorEvent(MethodEnv* env, const char* text);
bool isIOErrorEvent(MethodEnv* env, Atom event);
void dispatch(MethodEnv* env, Atom target, Atom event);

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

// The two folders of qxIOSPathUtils (UTF-8), and a course-relative path resolved below one of them
// (nothing when it could leave the folder, by its name or by a link on the way).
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

// The same, keeping the raised error's text ("TypeError: Error #1090: ...") in `fault`.
std::u16string thrownText(MethodEnv* env, Atom thrown);
template <class Body> bool attemptNoting(MethodEnv* env, Body&& body, std::u16string& fault)
{
    mvmplus::ExceptionFrame frame(env->core());
    try {
        body();
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception* thrown) {
        frame.beginCatchFrame();
        fault = thrownText(env, thrown->atom());
        return false;
    }
}

} // namespace tapestry::course
