// qxChunk: the class operations write numbers and chunks; an instance is one chunk read from the
// front of a text (ResumeText.h holds the reading rules).

#include "generated/courseplayer/triggers/qxChunk.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/ResumeText.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;

void qxChunk_classInit(ClassClosure* self, MethodEnv* env)
{
    Atom digits = newArray(env);
    Atom values = newPlainObject(env);
    for (uint32_t i = 0; i < 64; ++i) {
        char16_t digit = digitOf(i);
        push(env, digits, textAtom(env, std::u16string_view(&digit, 1)));
        char16_t key[2] = { u'v', digit };
        setPublicMember(env, values, newText(env, std::u16string_view(key, 2)), integerAtom(static_cast<int32_t>(i)));
    }
    initConstant(env, self, "EMPTY_CHUNK", textAtom(env, "0"));
    initConstant(env, self, "BASE_NUMBER", integerAtom(64));
    initConstant(env, self, "BASE_POW", integerAtom(6));
    setProperty(env, self->toAtom(), "m_arr10to64", digits);
    setProperty(env, self->toAtom(), "m_o64to10", values);
}

void qxChunk_constructor(BaseObject* self, String* text, MethodEnv* env)
{
    Chunk chunk = readChunk(units(text));
    Atom me = self->toAtom();
    setProperty(env, me, "m_strRemainder", textAtom(env, chunk.remainder));
    setProperty(env, me, "m_nLength", integerAtom(chunk.length));
    setProperty(env, me, "m_strData", textAtom(env, chunk.data));
    setProperty(env, me, "m_strChunkData", textAtom(env, chunk.chunkData));
}

String* qxChunk_Data_get(BaseObject* self, MethodEnv* env)
{
    return atomString(getProperty(env, self->toAtom(), "m_strData"));
}

int32_t qxChunk_Length_get(BaseObject* self, MethodEnv* env)
{
    return atomToInt32(getProperty(env, self->toAtom(), "m_nLength"));
}

String* qxChunk_Remainder_get(BaseObject* self, MethodEnv* env)
{
    return atomString(getProperty(env, self->toAtom(), "m_strRemainder"));
}

String* qxChunk_ChunkData_get(BaseObject* self, MethodEnv* env)
{
    return atomString(getProperty(env, self->toAtom(), "m_strChunkData"));
}

String* qxChunk_static_UBase10toN(ClassClosure*, int32_t n, int32_t width, MethodEnv* env)
{
    return newText(env, unsignedDigits(n, width));
}

int32_t qxChunk_static_UBaseNto10(ClassClosure*, String* digits, MethodEnv*) { return unsignedValue(units(digits)); }

String* qxChunk_static_Base10toN(ClassClosure*, int32_t n, int32_t width, MethodEnv* env)
{
    return newText(env, signedDigits(n, width));
}

int32_t qxChunk_static_BaseNto10(ClassClosure*, String* digits, MethodEnv*) { return signedValue(units(digits)); }

String* qxChunk_static_CreateChunk(ClassClosure*, String* data, MethodEnv* env)
{
    if (!data)
        getProperty(env, nullStringAtom, "length"); // the null-reference error
    return newText(env, createChunk(units(data)));
}

} // namespace mvmplus::courseplayer::compiled
