// lumen.text::TextSnapshot over a container's text search record: inclusive ranges (an end index of
// the API's exclusive ranges is taken as the last character before it), the selection and its
// colour, hit tests and searches.

#include "runtime/api/natives/TextSnapshotObject.h"

#include "generated/api/ApiLibrary/Ids/TextSnapshot.h"
#include "generated/api/ApiLibrary/TextSnapshot.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/display/TextSnapshot.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/StaticText.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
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
// them; null when a run's text cannot give its information.
ArrayObject* TextSnapshot_getTextRunInfo(TextSnapshotObject* self, int32_t beginIndex, int32_t endIndex)
{
    std::vector<tapestry::StaticGlyphRunInfo> infos;
    if (self->record() && !self->record()->getTextRunInfo(beginIndex, endIndex, infos))
        return nullptr;
    Toplevel* top = self->toplevel();
    MvmCore* core = self->core();
    ArrayObject* result = ArrayClass::of(top)->newArrayWithCapacity(static_cast<uint32_t>(infos.size()));
    static constexpr const char* kCorners[8]
        = { "corner0x", "corner0y", "corner1x", "corner1y", "corner2x", "corner2y", "corner3x", "corner3y" };
    for (const tapestry::StaticGlyphRunInfo& info : infos) {
        Atom object = top->objectClass()->newInstance();
        if (info.font)
            top->setPublicProperty(object, "font",
                core->newStringUTF8(info.font->data(), static_cast<int32_t>(info.font->size()))->toAtom());
        top->setPublicProperty(object, "color", numberAtom(core, info.color));
        top->setPublicProperty(object, "indexInRun", numberAtom(core, info.indexInRun));
        top->setPublicProperty(object, "height", numberAtom(core, info.height));
        top->setPublicProperty(object, "matrix_a", numberAtom(core, info.a));
        top->setPublicProperty(object, "matrix_b", numberAtom(core, info.b));
        top->setPublicProperty(object, "matrix_c", numberAtom(core, info.c));
        top->setPublicProperty(object, "matrix_d", numberAtom(core, info.d));
        top->setPublicProperty(object, "matrix_tx", numberAtom(core, info.tx));
        top->setPublicProperty(object, "matrix_ty", numberAtom(core, info.ty));
        top->setPublicProperty(object, "selected", info.selected ? trueAtom : falseAtom);
        if (info.hasBox) {
            for (int i = 0; i < 8; ++i)
                top->setPublicProperty(object, kCorners[i], numberAtom(core, info.corners[i]));
        }
        result->push(object);
    }
    return result;
}

void TextSnapshot_setSelectColor(TextSnapshotObject* self, uint32_t hexColor)
{
    if (self->record())
        self->record()->setSelectColor(0xFF000000u | (hexColor & 0xFFFFFFu));
}

} // namespace mvmplus::api::native
