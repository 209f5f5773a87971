// lumen.text::TextSnapshot over a container's text search record: inclusive ranges (an end index of
// the API's exclusive ranges is taken as the last character before it), the selection and its
// colour, hit tests and searches.

#include "runtime/api/natives/TextSnapshotObject.h"

#include "generated/api/ApiLibrary/Ids/TextSnapshot.h"
#include "generated/api/ApiLibrary/TextSnapshot.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ClassicTextSnapshot.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/display/TextSnapshot.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/StaticText.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/rtmp/Amf0Codec.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <vector>

namespace tapestry {

TextSnapshotObject::TextSnapshotObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

// The record goes without touching the nodes: the collector may have finalized them already.
TextSnapshotObject::~TextSnapshotObject()
{
    if (m_record)
        m_record->destroy(true);
}

TextSnapshotObject* TextSnapshotObject::create(PlayerToplevel* toplevel, SObject* container)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::TextSnapshot);
    mvmplus::Atom argv[1] = { cls->toAtom() };
    auto* snapshot = dynamic_cast<TextSnapshotObject*>(mvmplus::atomObject(
        cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<TextSnapshotObject>, 0, argv)));
    SObject* root = container;
    while (root && root->parent())
        root = root->parent();
    if (snapshot && container)
        snapshot->m_record = TextSnapshot::create(container, false, root);
    return snapshot;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::TextSnapshotObject;

namespace {

// The inclusive range of an exclusive end: the last character is end - 1, and a begin past it comes
// down to it, so (3, 3) names the character at 2.
void inclusiveRange(int32_t beginIndex, int32_t endIndex, int32_t& first, int32_t& last)
{
    last = endIndex - 1;
    first = std::min(beginIndex, last);
}

String* stringOf(TextSnapshotObject* self, const std::u16string& text)
{
    return self->core()->newStringUTF16(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace

int32_t TextSnapshot_charCount_get(TextSnapshotObject* self)
{
    return self->record() ? self->record()->charCount() : 0;
}

int32_t TextSnapshot_findText(TextSnapshotObject* self, int32_t beginIndex, String* textToFind, bool caseSensitive)
{
    if (!textToFind)
        self->toplevel()->throwNullArgument("textToFind");
    if (!self->record())
        return -1;
    Utf16StringBuffer units(textToFind);
    return self->record()->findText(
        beginIndex, std::u16string(units.data(), static_cast<size_t>(units.length())), caseSensitive);
}

bool TextSnapshot_getSelected(TextSnapshotObject* self, int32_t beginIndex, int32_t endIndex)
{
    int32_t first, last;
    inclusiveRange(beginIndex, endIndex, first, last);
    return self->record() && self->record()->getSelected(first, last);
}

void TextSnapshot_setSelected(TextSnapshotObject* self, int32_t beginIndex, int32_t endIndex, bool select)
{
    int32_t first, last;
    inclusiveRange(beginIndex, endIndex, first, last);
    if (self->record())
        self->record()->setSelected(first, last, select);
}

String* TextSnapshot_getSelectedText(TextSnapshotObject* self, bool includeLineEndings)
{
    return stringOf(self, self->record() ? self->record()->getSelectedText(includeLineEndings) : std::u16string());
}

// Both ends are included.
String* TextSnapshot_getText(TextSnapshotObject* self, int32_t beginIndex, int32_t endIndex, bool includeLineEndings)
{
    return stringOf(
        self, self->record() ? self->record()->getText(beginIndex, endIndex, includeLineEndings) : std::u16string());
}

double TextSnapshot_hitTestTextNearPos(TextSnapshotObject* self, double x, double y, double maxDistance)
{
    return self->record() ? self->record()->hitTestTextNearPos(x, y, maxDistance) : -1;
}

// One plain object per character of the inclusive range, its properties in the order script sees
// them; null when a run's text cannot give its information. The objects are made as the older
// model's (the same builder as its TextSnapshot class), in the security context current for the
// running code, and reach script through AMF0: written by the older model's codec, read back by the VM's reader.
ArrayObject* TextSnapshot_getTextRunInfo(TextSnapshotObject* self, int32_t beginIndex, int32_t endIndex)
{
    std::vector<tapestry::StaticGlyphRunInfo> infos;
    if (self->record() && !self->record()->getTextRunInfo(beginIndex, endIndex, infos))
        return nullptr;
    auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(self->core());
    tapestry::CorePlayer* player = core ? core->player() : nullptr;
    tapestry::ClassicPlayer* classic = player ? player->classicPlayer() : nullptr;
    if (!classic)
        return nullptr;
    auto* top = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    std::vector<uint8_t> bytes;
    {
        tapestry::ScriptAtom array;
        array.assignNewArray(*classic);
        tapestry::appendRunInfoObjects(*classic, tapestry::objectOf(array), infos);
        mvmplus::Amf0Codec writer(classic->collector(), *classic, true);
        writer.writeValue(&array, true);
        if (!writer.buffer().error())
            bytes.assign(writer.buffer().data(), writer.buffer().data() + writer.buffer().length());
        array.release();
    }
    if (bytes.empty())
        return nullptr;
    ByteArrayBuffer input(top);
    input.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    input.setPosition(0);
    AmfDeserializer reader(top, &input);
    Atom read = reader.readAmf0Value();
    return atomIsObject(read) ? dynamic_cast<ArrayObject*>(atomObject(read)) : nullptr;
}

void TextSnapshot_setSelectColor(TextSnapshotObject* self, uint32_t hexColor)
{
    if (self->record())
        self->record()->setSelectColor(0xFF000000u | (hexColor & 0xFFFFFFu));
}

} // namespace mvmplus::api::native
