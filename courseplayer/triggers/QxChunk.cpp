// qxChunk: the class operations write numbers and chunks; an instance is one chunk read from the
// front of a text (ResumeText.h holds the reading rules).

#include "generated/courseplayer/triggers/qxChunk.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Slots/qxChunk.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::triggers::Chunk;
using tapestry::triggers::createChunk;
using tapestry::triggers::digitOf;
using tapestry::triggers::readChunk;
using tapestry::triggers::signedDigits;
using tapestry::triggers::signedValue;
using tapestry::triggers::unsignedDigits;
using tapestry::triggers::unsignedValue;

namespace {
qxChunkInstanceSlots* chunkOf(MethodEnv* env, BaseObject* self) { return slots<qxChunkInstanceSlots>(env, self); }
} // namespace

// Builds the digit table both ways: an array from a value to its digit, and an object from a digit
// back to its value. Both are complete before a class slot refers to them.
void qxChunk_classInit(ClassClosure* self, MethodEnv* env)
{
    Atom digits = newArray(env);
    Atom values = newPlainObject(env);
    // Digits are pushed in rising order, so a digit's index in the array is its value. Starting
    // elsewhere or skipping a value would shift the later entries against the object's values.
    for (uint32_t i = 0; i < 64; ++i) {
        char16_t digit = digitOf(i);
        push(env, digits, textAtom(env, std::u16string_view(&digit, 1)));
        // A key is two characters, the letter v and then the digit, so a lookup in this object has
        // to put the v in front.
        char16_t key[2] = { u'v', digit };
        setDynamicProperty(
            env, values, newText(env, std::u16string_view(key, 2)), integerAtom(static_cast<int32_t>(i)));
    }
    auto* statics = classSlots<qxChunkClassSlots>(self);
    // References to VM objects go in through store, which is given their owner; plain integers are
    // assigned directly.
    store(self, &statics->EMPTY_CHUNK, newText(env, "0"));
    // 64 is 2 to the power of 6 and also the bound of the loop above, so the two constants and the
    // loop have to change together.
    statics->BASE_NUMBER = 64;
    statics->BASE_POW = 6;
    store(self, &statics->m_arr10to64, digits);
    store(self, &statics->m_o64to10, values);
}

// The text is read once, here. The getters return what was stored and parse nothing.
void qxChunk_constructor(BaseObject* self, String* text, MethodEnv* env)
{
    Chunk chunk = readChunk(units(text));
    auto* s = chunkOf(env, self);
    // Building another instance from this remainder reads the next chunk, which is how a text of
    // several chunks can be walked.
    store(self, &s->m_strRemainder, newText(env, chunk.remainder));
    s->m_nLength = chunk.length;
    store(self, &s->m_strData, newText(env, chunk.data));
    store(self, &s->m_strChunkData, newText(env, chunk.chunkData));
}

String* qxChunk_Data_get(BaseObject* self, MethodEnv* env) { return chunkOf(env, self)->m_strData; }

int32_t qxChunk_Length_get(BaseObject* self, MethodEnv* env) { return chunkOf(env, self)->m_nLength; }

String* qxChunk_Remainder_get(BaseObject* self, MethodEnv* env) { return chunkOf(env, self)->m_strRemainder; }

String* qxChunk_ChunkData_get(BaseObject* self, MethodEnv* env) { return chunkOf(env, self)->m_strChunkData; }

// The conversion is done by unsignedDigits, not through the class's own tables; n and width pass
// through unchanged.
String* qxChunk_static_UBase10toN(ClassClosure*, int32_t n, int32_t width, MethodEnv* env)
{
    return newText(env, unsignedDigits(n, width));
}

int32_t qxChunk_static_UBaseNto10(ClassClosure*, String* digits, MethodEnv*) { return unsignedValue(units(digits)); }

String* qxChunk_static_Base10toN(ClassClosure*, int32_t n, int32_t width, MethodEnv* env)
{
    return newText(env, signedDigits(n, width));
}

// Reads by the signed rules, the counterpart of Base10toN; text written by UBase10toN belongs to
// UBaseNto10.
int32_t qxChunk_static_BaseNto10(ClassClosure*, String* digits, MethodEnv*) { return signedValue(units(digits)); }

String* qxChunk_static_CreateChunk(ClassClosure*, String* data, MethodEnv* env)
{
    // Asking null for its length throws, so control never reaches units with a null text. An empty
    // text is not null and goes on to createChunk.
    if (!data)
        get(env, mvmplus::builtin::Member::String_length, nullStringAtom); // the null-reference error
    return newText(env, createChunk(units(data)));
}

} // namespace mvmplus::courseplayer::compiled
