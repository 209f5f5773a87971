// qxFont and qxFontManager: the course's vector fonts from "fonts.xml", each glyph decoded on its
// first drawing (courseplayer/vector/GlyphOutline) and drawn as one filled path with the nonzero
// rule; the manager loads the file once, falls back to "fonts.swf" only while debugging, and
// always tells its owner when it is done.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/vector/GlyphOutline.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/model/Ids/qdFonts.h"
#include "generated/courseplayer/model/Ids/qdVectorFont.h"
#include "generated/courseplayer/model/Ids/qdVectorGlyph.h"
#include "generated/courseplayer/model/Slots/qdFonts.h"
#include "generated/courseplayer/model/Slots/qdVectorFont.h"
#include "generated/courseplayer/model/Slots/qdVectorGlyph.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxFont.h"
#include "generated/courseplayer/vector/Ids/qxFontManager.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/Slots/qxFont.h"
#include "generated/courseplayer/vector/Slots/qxFontManager.h"
#include "generated/courseplayer/vector/qxFont.h"
#include "generated/courseplayer/vector/qxFontManager.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace tv = tapestry::vector;
namespace P = mvmplus::api::Member;

// Shared by the code that adds the listener and the code that removes it; with two different names
// the listener would stay attached.
const char* const kFontLoadComplete = "evt_load_complete";

qxFontInstanceSlots* fontSlots(MethodEnv* env, BaseObject* self) { return kit::slots<qxFontInstanceSlots>(env, self); }

qxFontManagerInstanceSlots* managerSlots(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxFontManagerInstanceSlots>(env, self);
}

// The class id selects the element type, and callers cast the result without a check. The id and
// the cast must therefore agree: kClassVectorInt with IntVectorObject, kClassVectorDouble with
// DoubleVectorObject.
TypedVectorObject* newTypedVector(MethodEnv* env, int classId, uint32_t length)
{
    auto* cls = static_cast<TypedVectorClass*>(env->toplevel()->builtinClass(classId));
    return cls->newVector(length);
}

// The glyph list of the font's record, or nothing (the record holds another value).
Atom glyphList(MethodEnv* env, BaseObject* self)
{
    auto* record = kit::optionalSlotsOf<qdVectorFontInstanceSlots>(env, fontSlots(env, self)->m_dataVectorFont);
    return record ? kit::A(record->glyphs) : undefinedAtom;
}

// A text of the font's record as the font keeps it: a record of another kind reads as undefined.
std::u16string recordText(MethodEnv* env, Atom font, String* qdVectorFontInstanceSlots::*member)
{
    auto* record = kit::optionalSlotsOf<qdVectorFontInstanceSlots>(env, font);
    return kit::textOf(env, record ? kit::A(record->*member) : undefinedAtom);
}

// Sends true in every case, also after a failed load or with no URL: the call means that loading
// is over, not that fonts exist. Once Destroy has cleared the owner, nothing is sent.
void notifyOwner(MethodEnv* env, BaseObject* self)
{
    Atom owner = managerSlots(env, self)->m_oActionHandler;
    if (!kit::isNothing(owner))
        kit::call(env, Member::qxActionHandler_NotifyFontsLoaded, owner, trueAtom);
}

// Made anew for both adding and removing the listener. Removal works by listener identity, so it
// relies on boundMethod giving an equal closure for the same object and method.
Atom loadedHandler(MethodEnv* env, BaseObject* self)
{
    return kit::boundMethod(env, self, nullObjectAtom, Member::qxFontManager_OnFontLoaded);
}

// Detaches the listener, destroys the loader and clears the slot, in that order. With the slot
// already empty it does nothing more, so it can be called from the load handler and again from
// Destroy.
void forgetLoader(MethodEnv* env, BaseObject* self)
{
    Atom loader = managerSlots(env, self)->m_oFontLoader;
    if (!kit::isNothing(loader)) {
        kit::call(env, P::EventDispatcher_removeEventListener, loader, kit::textAtom(env, kFontLoadComplete),
            loadedHandler(env, self));
        kit::call(env, Member::qxDataLoader_Destroy, loader);
    }
    kit::store(self, &managerSlots(env, self)->m_oFontLoader, nullObjectAtom);
}

// Works on its own copy of the text and changes the first match only: "a.swf?b.swf" with ".swf" to
// ".xml" gives "a.xml?b.swf". Text without a match comes back unchanged.
std::u16string replacedFirst(std::u16string text, std::u16string_view from, std::u16string_view to)
{
    size_t at = text.find(from);
    if (at != std::u16string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

void script_qxFont_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxFont, ClassNumber::qxFontManager });
}

// ---- a font ----

void qxFont_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* constants = kit::classSlots<qxFontClassSlots>(self);
    const std::pair<String * qxFontClassSlots::*, const char*> commands[]
        = { { &qxFontClassSlots::CMD_MOVE, "^" }, { &qxFontClassSlots::CMD_LINE, "%" },
              { &qxFontClassSlots::CMD_CURVE, "#" }, { &qxFontClassSlots::CMD_MOVE_E, "(" },
              { &qxFontClassSlots::CMD_LINE_E, "!" }, { &qxFontClassSlots::CMD_CURVE_E, ")" } };
    for (auto [constant, letter] : commands)
        kit::store(self, &(constants->*constant), kit::newText(env, letter));
    // The two belong together: 2 to the power 6 is 64, so one cannot change without the other.
    constants->BASE_NUMBER = 64;
    constants->BASE_POW = 6;
}

// Keeps the record and reads only its name and id; no glyph is decoded here. A null record gives a
// font with empty name and id.
void qxFont_constructor(BaseObject* self, Atom font, MethodEnv* env)
{
    qxFontInstanceSlots* f = fontSlots(env, self);
    kit::store(self, &f->m_dict64to10, kit::A(kit::statics<qxUtilsClassSlots>(env)->m_dict64to10));
    kit::store(self, &f->m_dataVectorFont, font);
    kit::store(self, &f->m_strName,
        kit::newText(env, kit::isNothing(font) ? u"" : recordText(env, font, &qdVectorFontInstanceSlots::name)));
    kit::store(self, &f->m_strId,
        kit::newText(env, kit::isNothing(font) ? u"" : recordText(env, font, &qdVectorFontInstanceSlots::id)));
    // The cache of decoded glyphs, indexed by glyph number. CreateGlyphData fills it and DrawGlyph
    // reads it.
    kit::store(self, &f->m_arrVGlyphs, kit::newArray(env));
    kit::store(self, &f->m_strPath, kit::newText(env, ""));
    f->m_nPos = 0;
}

String* qxFont_Name_get(BaseObject* self, MethodEnv* env) { return fontSlots(env, self)->m_strName; }
String* qxFont_Id_get(BaseObject* self, MethodEnv* env) { return fontSlots(env, self)->m_strId; }

String* qxFont_GetGlyphData(BaseObject* self, int32_t index, MethodEnv* env)
{
    Atom glyphs = glyphList(env, self);
    uint32_t count = kit::isNothing(glyphs) ? 0 : kit::lengthOf(env, glyphs);
    // With three glyphs, 0 to 2 pass, while 3 and -1 are traced. A missing list counts as 0
    // glyphs, so any index is out of range. The empty text returned, rather than null, lets
    // CreateGlyphData carry on without a special case.
    if (index < 0 || static_cast<uint32_t>(index) >= count) {
        tapestry::triggers::trace(env, u"Glyph index out of range: " + kit::numberText(env, index));
        return kit::newText(env, "");
    }
    auto* glyph
        = kit::optionalSlotsOf<qdVectorGlyphInstanceSlots>(env, kit::itemOf(env, glyphs, static_cast<uint32_t>(index)));
    // A glyph entry of another kind, or one without a path, also gives the empty text, but without
    // a trace.
    return kit::newText(env, glyph && glyph->p ? kit::units(glyph->p) : u"");
}

// Reads `digits` characters as a number from the path text that CreateGlyphData stored last,
// counted from the current position plus `offset`.
int32_t qxFont_BaseNto10(BaseObject* self, int32_t offset, int32_t digits, MethodEnv* env)
{
    qxFontInstanceSlots* f = fontSlots(env, self);
    std::u16string path = kit::textOf(env, kit::A(f->m_strPath));
    // Added in 64 bits, because a position near the 32-bit maximum plus an offset would overflow.
    int64_t at = int64_t(f->m_nPos) + offset;
    // A negative place would become a huge one in the cast to size_t, so the number is read from
    // an empty text instead.
    if (at < 0)
        return tv::outlineNumber(u"", 0, digits);
    return tv::outlineNumber(path, static_cast<size_t>(at), digits);
}

// Decodes one glyph and caches it as a plain object with two typed vectors, the drawing commands
// and their coordinates. It also leaves the path text and position behind for BaseNto10.
void qxFont_CreateGlyphData(BaseObject* self, int32_t index, MethodEnv* env)
{
    String* data = qxFont_GetGlyphData(self, index, env);
    std::u16string path = kit::units(data);
    kit::store(self, &fontSlots(env, self)->m_strPath, data);
    tv::GlyphOutline outline = tv::decodeGlyphOutline(path);
    // The position ends up behind the last character, as if the text had been read through. With a
    // path of 10 characters, BaseNto10 at offset -2 then starts at character 8.
    fontSlots(env, self)->m_nPos = static_cast<int32_t>(path.size());
    auto* commands = static_cast<IntVectorObject*>(
        newTypedVector(env, kClassVectorInt, static_cast<uint32_t>(outline.commands.size())));
    for (uint32_t i = 0; i < outline.commands.size(); ++i)
        commands->setItem(i, outline.commands[i]);
    auto* locations = static_cast<DoubleVectorObject*>(
        newTypedVector(env, kClassVectorDouble, static_cast<uint32_t>(outline.locations.size())));
    for (uint32_t i = 0; i < outline.locations.size(); ++i)
        locations->setItem(i, outline.locations[i]);
    Atom glyph = kit::newPlainObject(env);
    // DrawGlyph looks the vectors up by these same two names and casts them to these same types.
    kit::setDynamicProperty(env, glyph, "vectorCmds", commands->toAtom());
    kit::setDynamicProperty(env, glyph, "vectorLocs", locations->toAtom());
    Atom glyphs = kit::A(fontSlots(env, self)->m_arrVGlyphs);
    // A negative index is not cached, since the cast would turn -1 into 4294967295. An index past
    // the end is cached with the outline of the empty text, so its range trace appears on the
    // first drawing only.
    if (index >= 0)
        static_cast<BaseObject*>(atomObject(glyphs))->setUintProperty(static_cast<uint32_t>(index), glyph);
}

// Draws a glyph as one filled path with its origin at (x, y), decoding it first if the cache has
// no entry.
void qxFont_DrawGlyph(BaseObject* self, int32_t index, tapestry::SpriteObject* target, double x, double y, double scale,
    uint32_t color, double alpha, MethodEnv* env)
{
    if (!target)
        return;
    // Stays usable across CreateGlyphData, which adds to this same array and does not replace it.
    auto* glyphs = static_cast<BaseObject*>(atomObject(kit::A(fontSlots(env, self)->m_arrVGlyphs)));
    Atom glyph = index >= 0 ? glyphs->getUintProperty(static_cast<uint32_t>(index)) : undefinedAtom;
    if (!atomIsObject(glyph) || kit::isNothing(glyph)) {
        qxFont_CreateGlyphData(self, index, env);
        // Read again because CreateGlyphData returns nothing. For a negative index there is still
        // no entry, and an empty path is drawn below.
        glyph = index >= 0 ? glyphs->getUintProperty(static_cast<uint32_t>(index)) : undefinedAtom;
    }
    Atom commands = undefinedAtom;
    Atom points = undefinedAtom;
    if (atomIsObject(glyph) && !kit::isNothing(glyph)) {
        commands = kit::dynamicProperty(env, glyph, "vectorCmds");
        auto* locations = static_cast<DoubleVectorObject*>(atomObject(kit::dynamicProperty(env, glyph, "vectorLocs")));
        // The scaled points go into a new vector. Writing them back into the cached one would
        // apply position and scale again at the next drawing.
        auto* placed = static_cast<DoubleVectorObject*>(newTypedVector(env, kClassVectorDouble, locations->length()));
        // Coordinates come in x, y pairs. Testing i + 1 against the length keeps an odd last value
        // from being read as half a pair, and also holds for length 0, where length - 1 would wrap
        // around.
        for (uint32_t i = 0; i + 1 < locations->length(); i += 2) {
            // Scaled first, then moved: x = 100, scale 0.5 and a stored 40 give 120.
            placed->setItem(i, x + locations->item(i) * scale);
            placed->setItem(i + 1, y + locations->item(i + 1) * scale);
        }
        points = placed->toAtom();
    } else {
        commands = newTypedVector(env, kClassVectorInt, 0)->toAtom();
        points = newTypedVector(env, kClassVectorDouble, 0)->toAtom();
    }
    Atom graphics = kit::get(env, P::Sprite_graphics, target->toAtom());
    // Called without arguments, lineStyle turns the outline off; otherwise a line style set
    // earlier on this Graphics would stroke the glyph.
    kit::call(env, P::Graphics_lineStyle, graphics);
    kit::call(env, P::Graphics_beginFill, graphics, mvmplus::uintAtom(env->core(), color), kit::num(env, alpha));
    // All contours go into one path so that their windings are counted together: overlapping parts
    // with the same direction stay filled, and a contour running the other way cuts a hole.
    kit::call(env, P::Graphics_drawPath, graphics, commands, points, kit::textAtom(env, "nonZero"));
    kit::call(env, P::Graphics_endFill, graphics);
}

// Drops the record, the decoded glyphs and the digit table. Name and id are kept and can still be
// read.
void qxFont_Destroy(BaseObject* self, MethodEnv* env)
{
    qxFontInstanceSlots* f = fontSlots(env, self);
    kit::store(self, &f->m_dataVectorFont, nullObjectAtom);
    kit::store(self, &f->m_arrVGlyphs, nullObjectAtom);
    kit::store(self, &f->m_dict64to10, nullObjectAtom);
}

// ---- the font manager ----

void qxFontManager_classInit(ClassClosure*, MethodEnv*) { }

// The slots are set before the load starts, because with no URL the owner is notified from inside
// this constructor.
void qxFontManager_constructor(BaseObject* self, Atom owner, String* url, MethodEnv* env)
{
    qxFontManagerInstanceSlots* m = managerSlots(env, self);
    kit::store(self, &m->m_oActionHandler, owner);
    kit::store(self, &m->m_oFontLoader, nullObjectAtom);
    kit::store(self, &m->m_dataFonts, nullObjectAtom);
    // The XML file is tried first even when the SWF is named: "data/fonts.swf" becomes
    // "data/fonts.xml". A null URL stays null.
    std::u16string address = url ? replacedFirst(kit::units(url), u".swf", u".xml") : u"";
    kit::store(self, &m->m_strFontUrl, url ? kit::newText(env, address) : nullptr);
    kit::store(self, &m->m_listFonts, kit::newPlainObject(env));
    kit::call(env, Member::qxFontManager_LoadFontData, self->toAtom());
}

// The fonts by id: a plain object whose property names are the fonts' ids.
BaseObject* qxFontManager_GetFontById(BaseObject* self, String* id, MethodEnv* env)
{
    // Null for a null id, for an unknown one, and after Destroy, which clears the list; callers
    // must expect it.
    Atom fonts = managerSlots(env, self)->m_listFonts;
    if (kit::isNothing(fonts) || !id || !kit::hasDynamicProperty(env, fonts, id))
        return nullptr;
    Atom font = kit::dynamicProperty(env, fonts, id);
    return kit::isNothing(font) ? nullptr : static_cast<BaseObject*>(atomObject(font));
}

// Runs from the constructor and again from OnFontLoaded for the fallback. Each run makes a new
// loader in the same slot, so the previous one has to be forgotten beforehand.
void qxFontManager_LoadFontData(BaseObject* self, MethodEnv* env)
{
    Atom urlAtom = kit::A(managerSlots(env, self)->m_strFontUrl);
    std::u16string url = kit::isNothing(urlAtom) ? u"" : kit::textOf(env, urlAtom);
    // With nothing to load, no completion event will come, so the owner is told at once instead of
    // waiting.
    if (url.empty()) {
        notifyOwner(env, self);
        return;
    }
    bool xml = url.find(u".xml") != std::u16string::npos;
    Atom loader = kit::construct(env, Type::qxDataLoader, urlAtom, kit::textAtom(env, xml ? "xml" : "swf"),
        kit::A(kit::classOf(env, Type::qdFonts)), trueAtom);
    // The loader is stored and listened to before Load is called. If the event came during Load,
    // the handler would otherwise miss it or find an empty slot and return.
    kit::store(self, &managerSlots(env, self)->m_oFontLoader, loader);
    kit::call(env, P::EventDispatcher_addEventListener, loader, kit::textAtom(env, kFontLoadComplete),
        loadedHandler(env, self));
    kit::call(env, Member::qxDataLoader_Load, loader);
}

// Has three outcomes: the data becomes fonts, a second load starts with the other file, or the
// owner is told although there are no fonts.
void qxFontManager_OnFontLoaded(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = managerSlots(env, self)->m_oFontLoader;
    // An empty slot means the loader has been given up already, so the event is ignored.
    if (kit::isNothing(loader))
        return;
    kit::call(env, P::EventDispatcher_removeEventListener, loader, kit::textAtom(env, kFontLoadComplete),
        loadedHandler(env, self));
    std::u16string url = kit::textOf(env, kit::A(managerSlots(env, self)->m_strFontUrl));
    Atom owner = managerSlots(env, self)->m_oActionHandler;
    if (atomToBoolean(kit::get(env, Member::qxDataLoader_LoadSuccess, loader))) {
        // The data is taken while the loader is alive, as forgetLoader destroys it. InitData ends
        // by notifying the owner; should the owner destroy this manager during that call,
        // forgetLoader finds the slot empty and does no harm.
        kit::store(self, &managerSlots(env, self)->m_dataFonts, kit::get(env, Member::qxDataLoader_Data, loader));
        kit::call(env, Member::qxFontManager_InitData, self->toAtom());
        forgetLoader(env, self);
        return;
    }
    // The test for ".xml" also ends the retries: each one takes one ".xml" out of the URL, so a
    // failed SWF load of "data/fonts.swf" falls through to the notification.
    if (url.find(u".xml") != std::u16string::npos && !kit::isNothing(owner)
        && atomToBoolean(kit::get(env, Member::qxActionHandler_DebugMode, owner))) {
        tapestry::triggers::trace(env, u"WARNING: fonts.xml does not exist, try loading fonts.swf");
        // Must come before LoadFontData, which puts the new loader in the same slot; afterwards it
        // would destroy the new one.
        forgetLoader(env, self);
        kit::store(
            self, &managerSlots(env, self)->m_strFontUrl, kit::newText(env, replacedFirst(url, u".xml", u".swf")));
        kit::call(env, Member::qxFontManager_LoadFontData, self->toAtom());
        return;
    }
    // The font list stays an empty object here, so GetFontById answers null for any id.
    forgetLoader(env, self);
    notifyOwner(env, self);
}

void qxFontManager_InitData(BaseObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxFontManager_CreateFonts, self->toAtom());
}

// Makes one font per record and files it under its id. Data of another kind, or without a list,
// counts as 0 records, and the owner is notified all the same.
void qxFontManager_CreateFonts(BaseObject* self, MethodEnv* env)
{
    Atom fonts = managerSlots(env, self)->m_listFonts;
    auto* data = kit::optionalSlotsOf<qdFontsInstanceSlots>(env, managerSlots(env, self)->m_dataFonts);
    Atom records = data ? kit::A(data->vectorfonts) : undefinedAtom;
    uint32_t count = kit::isNothing(records) ? 0 : kit::lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom font = kit::construct(env, Type::qxFont, kit::itemOf(env, records, i));
        // When two records have the same id, the later font takes the place of the earlier one in
        // the list.
        kit::setDynamicProperty(
            env, fonts, kit::newText(env, kit::textOf(env, kit::get(env, Member::qxFont_Id, font))), font);
    }
    // Sent after the loop, so the owner can look up any of the fonts as soon as it is told.
    notifyOwner(env, self);
}

// The owner is cleared first, so no notification can reach it from here on.
void qxFontManager_Destroy(BaseObject* self, MethodEnv* env)
{
    kit::store(self, &managerSlots(env, self)->m_oActionHandler, nullObjectAtom);
    kit::store(self, &managerSlots(env, self)->m_dataFonts, nullObjectAtom);
    // Also stops a load that is still under way from calling back into this manager.
    forgetLoader(env, self);
    Atom fonts = managerSlots(env, self)->m_listFonts;
    if (!kit::isNothing(fonts)) {
        for (Atom key : kit::keysOf(env, fonts)) {
            // The keys are turned into text because the list is looked up by name.
            Atom font = kit::dynamicProperty(env, fonts, kit::newText(env, kit::textOf(env, key)));
            if (atomIsObject(font) && !kit::isNothing(font))
                kit::call(env, Member::qxFont_Destroy, font);
        }
    }
    // Cleared last, since the loop above needs the list to reach the fonts.
    kit::store(self, &managerSlots(env, self)->m_listFonts, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
