// The managers' shared helpers.

#include "courseplayer/frame/ManagerSupport.h"

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "generated/api/ApiLibrary/Ids/MVM1Movie.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/courseplayer/frame/Ids/iosEventLayout.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry::frame {

namespace api = mvmplus::api;
namespace Member = mvmplus::courseplayer::Member;

using namespace mvmplus;

// Small helpers without state of their own that split text, send layout events, register host
// callbacks and collect parsed XML under a root element held by the caller.
std::vector<std::u16string> splitAt(const std::u16string& text, char16_t separator)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        // Empty parts are kept: "a,,b" split at the comma gives "a", "" and "b", and empty text
        // gives one empty part, so the result holds at least one entry.
        parts.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
        if (at == std::u16string::npos)
            return parts;
        start = at + 1;
    }
}

void dispatchLayoutEvent(MethodEnv* env, BaseObject* manager, const char* type)
{
    Atom event = kit::construct(
        env, mvmplus::courseplayer::ClassNumber::iosEventLayout, { kit::textAtom(env, type), falseAtom, falseAtom });
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, manager->toAtom(), event);
}

void offerHostCallbacks(
    MethodEnv* env, BaseObject* manager, std::initializer_list<const char*> methods, std::u16string_view warning)
{
    if (!atomToBoolean(kit::getStatic(env, api::Member::ExternalInterface_static_available)))
        return;
    ExceptionFrame frame(env->core());
    try {
        // Names are registered one after the other. When one is refused, those before it stay
        // registered, those after it are not tried, and a single warning is traced.
        for (const char* method : methods)
            kit::callStatic(env, api::Member::ExternalInterface_static_addCallback, kit::textAtom(env, method),
                kit::boundMethod(env, manager, nullObjectAtom, method));
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        frameTrace(env, warning);
    }
}

Atom appendParsed(MethodEnv* env, Atom& root, String* text, const char* rootName)
{
    // Parsing comes before the root is touched, so text that fails to parse raises its error
    // without leaving a new, empty root behind.
    Atom element = parseXml(env, text);
    // The root is the caller's own variable, passed by reference: it is filled on the first call
    // and reused by later ones.
    if (!nodeOf(root))
        root = parseXml(env, kit::newText(env, (std::string("<") + rootName + "/>").c_str()));
    kit::call(env, mvmplus::builtin::Member::XML_appendChild, root, element);
    return element;
}

} // namespace tapestry::frame
