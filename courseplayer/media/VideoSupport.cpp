// The video object's and players' shared helpers.

#include "courseplayer/media/VideoSupport.h"
#include "generated/courseplayer/media/Ids/qxVideoEvent.h"

#include "runtime/vm/core/AtomConversions.h"

#include <cmath>

namespace tapestry::media::video {

Atom boundHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom handlers = rt::field(env, self, "m_oHandlers");
    if (!present(handlers)) {
        handlers = rt::newPlainObject(env);
        rt::setField(env, self, "m_oHandlers", handlers);
    }
    return kit::boundMethod(env, self, handlers, name);
}

void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(env, self->toAtom(), "AddListener",
        { target, rt::textAtom(env, type), boundHandler(env, self, handler), rt::Ai(env, 0) });
}

void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(
        env, self->toAtom(), "RemoveListener", { target, rt::textAtom(env, type), boundHandler(env, self, handler) });
}

void listenDirect(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(env, target, "addEventListener", { rt::textAtom(env, type), boundHandler(env, self, handler) });
}

void unlistenDirect(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(env, target, "removeEventListener", { rt::textAtom(env, type), boundHandler(env, self, handler) });
}

void report(MethodEnv* env, BaseObject* self, const char* action)
{
    Atom event = rt::construct(env, mvmplus::courseplayer::ClassNumber::qxVideoEvent,
        { rt::textAtom(env, "qx_evt_video"), rt::textAtom(env, action) });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

Atom memberOf(MethodEnv* env, Atom record, const char* name)
{
    return mvmplus::atomIsObject(record) && !mvmplus::atomIsNullOrUndefined(record)
        ? rt::optionalMember(env, record, name)
        : mvmplus::undefinedAtom;
}

std::u16string textMember(MethodEnv* env, Atom record, const char* name)
{
    Atom value = memberOf(env, record, name);
    return rt::isNothing(value) ? u"" : rt::textOf(env, value);
}

int32_t intMember(MethodEnv* env, Atom record, const char* name)
{
    Atom value = memberOf(env, record, name);
    return rt::isNothing(value) ? 0 : mvmplus::atomToInt32(value);
}

int32_t parsedIntMember(MethodEnv* env, Atom record, const char* name)
{
    Atom value = memberOf(env, record, name);
    if (rt::isNothing(value))
        return 0;
    return toInt(rt::parseIntOf(env, rt::newText(env, rt::textOf(env, value))));
}

bool endsWith4(const std::u16string& text, const char16_t* suffix)
{
    std::u16string_view wanted(suffix);
    return text.size() >= 4 && std::u16string_view(text).substr(text.size() - 4) == wanted;
}

// ToInt32: truncated toward zero and wrapped into 32 bits, NaN and infinities giving 0.
int32_t toInt(double value) { return mvmplus::doubleToInt32(value); }

} // namespace tapestry::media::video

#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

namespace tapestry::media::video {

bool guarded(MethodEnv* env, const std::function<void()>& step)
{
    mvmplus::ExceptionFrame guard(env->core());
    try {
        step();
        guard.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        guard.beginCatchFrame();
        return false;
    }
}

} // namespace tapestry::media::video
