// qxFont and qxFontManager: the course's vector fonts from "fonts.xml", each glyph decoded on its
// first drawing (courseplayer/vector/GlyphOutline) and drawn as one filled path with the nonzero
// rule; the manager loads the file once, falls back to "fonts.swf" only while debugging, and
// always tells its owner when it is done.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/vector/GlyphOutline.h"
#include "generated/courseplayer/model/Ids/qdFonts.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxFont.h"
#include "generated/courseplayer/vector/Ids/qxFontManager.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/qxFont.h"
#include "generated/courseplayer/vector/qxFontManager.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
namespace tv = tapestry::vector;

const char* const kFontLoadComplete = "evt_load_complete";

Atom fontMember(MethodEnv* env, Atom object, const char* name)
{
    return atomIsObject(object) ? rt::optionalMember(env, object, name) : undefinedAtom;
}

TypedVectorObject* newTypedVector(MethodEnv* env, int classId, uint32_t length)
{
    auto* cls = static_cast<TypedVectorClass*>(env->toplevel()->builtinClass(classId));
    return cls->newVector(length);
}

// The glyph list of the font's record, or nothing.
Atom glyphList(MethodEnv* env, BaseObject* self)
{
    return fontMember(env, rt::field(env, self, "m_dataVectorFont"), "glyphs");
}

void notifyOwner(MethodEnv* env, BaseObject* self)
{
    Atom owner = rt::field(env, self, "m_oActionHandler");
    if (!rt::isNothing(owner))
        rt::callMethod(env, owner, "NotifyFontsLoaded", { trueAtom });
}

void forgetLoader(MethodEnv* env, BaseObject* self)
{
    Atom loader = rt::field(env, self, "m_oFontLoader");
    if (!rt::isNothing(loader)) {
        rt::callMethod(env, loader, "removeEventListener",
            { rt::textAtom(env, kFontLoadComplete), rt::getProperty(env, self->toAtom(), "OnFontLoaded") });
        rt::callMethod(env, loader, "Destroy");
    }
    rt::setField(env, self, "m_oFontLoader", nullObjectAtom);
}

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
    const std::pair<const char*, const char*> commands[] = { { "CMD_MOVE", "^" }, { "CMD_LINE", "%" },
        { "CMD_CURVE", "#" }, { "CMD_MOVE_E", "(" }, { "CMD_LINE_E", "!" }, { "CMD_CURVE_E", ")" } };
    for (auto [name, letter] : commands)
        rt::initConstant(env, self, name, rt::textAtom(env, letter));
    rt::initConstant(env, self, "BASE_NUMBER", rt::Ai(env, 64));
    rt::initConstant(env, self, "BASE_POW", rt::Ai(env, 6));
}

void qxFont_constructor(BaseObject* self, Atom font, MethodEnv* env)
{
    Atom utils = rt::A(rt::courseClass(env, ClassNumber::qxUtils));
    rt::setField(env, self, "m_dict64to10", rt::getProperty(env, utils, "m_dict64to10"));
    rt::setField(env, self, "m_dataVectorFont", font);
    rt::setField(env, self, "m_strName",
        rt::textAtom(env, rt::isNothing(font) ? u"" : rt::textOf(env, fontMember(env, font, "name"))));
    rt::setField(env, self, "m_strId",
        rt::textAtom(env, rt::isNothing(font) ? u"" : rt::textOf(env, fontMember(env, font, "id"))));
    rt::setField(env, self, "m_arrVGlyphs", rt::newArray(env));
    rt::setField(env, self, "m_strPath", rt::textAtom(env, ""));
    rt::setField(env, self, "m_nPos", rt::Ai(env, 0));
}

String* qxFont_Name_get(BaseObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strName"));
}
String* qxFont_Id_get(BaseObject* self, MethodEnv* env) { return rt::textOrNull(env, rt::field(env, self, "m_strId")); }

String* qxFont_GetGlyphData(BaseObject* self, int32_t index, MethodEnv* env)
{
    Atom glyphs = glyphList(env, self);
    uint32_t count = rt::isNothing(glyphs) ? 0 : rt::lengthOf(env, glyphs);
    if (index < 0 || static_cast<uint32_t>(index) >= count) {
        rt::trace(env, u"Glyph index out of range: " + rt::numberText(env, index));
        return rt::newText(env, "");
    }
    Atom path = fontMember(env, rt::itemOf(env, glyphs, static_cast<uint32_t>(index)), "p");
    return rt::newText(env, rt::isNothing(path) ? u"" : rt::textOf(env, path));
}

int32_t qxFont_BaseNto10(BaseObject* self, int32_t offset, int32_t digits, MethodEnv* env)
{
    std::u16string path = rt::textOf(env, rt::field(env, self, "m_strPath"));
    int64_t at = int64_t(mvmplus::atomToInt32(rt::field(env, self, "m_nPos"))) + offset;
    if (at < 0)
        return tv::outlineNumber(u"", 0, digits);
    return tv::outlineNumber(path, static_cast<size_t>(at), digits);
}

void qxFont_CreateGlyphData(BaseObject* self, int32_t index, MethodEnv* env)
{
    String* data = qxFont_GetGlyphData(self, index, env);
    std::u16string path = rt::units(data);
    rt::setField(env, self, "m_strPath", rt::A(data));
    tv::GlyphOutline outline = tv::decodeGlyphOutline(path);
    rt::setField(env, self, "m_nPos", rt::Ai(env, static_cast<int32_t>(path.size())));
    auto* commands = static_cast<IntVectorObject*>(
        newTypedVector(env, kClassVectorInt, static_cast<uint32_t>(outline.commands.size())));
    for (uint32_t i = 0; i < outline.commands.size(); ++i)
        commands->setItem(i, outline.commands[i]);
    auto* locations = static_cast<DoubleVectorObject*>(
        newTypedVector(env, kClassVectorDouble, static_cast<uint32_t>(outline.locations.size())));
    for (uint32_t i = 0; i < outline.locations.size(); ++i)
        locations->setItem(i, outline.locations[i]);
    Atom glyph = rt::newPlainObject(env);
    rt::setProperty(env, glyph, "vectorCmds", commands->toAtom());
    rt::setProperty(env, glyph, "vectorLocs", locations->toAtom());
    Atom glyphs = rt::field(env, self, "m_arrVGlyphs");
    if (index >= 0)
        static_cast<BaseObject*>(atomObject(glyphs))->setUintProperty(static_cast<uint32_t>(index), glyph);
}

void qxFont_DrawGlyph(BaseObject* self, int32_t index, tapestry::SpriteObject* target, double x, double y, double scale,
    uint32_t color, double alpha, MethodEnv* env)
{
    if (!target)
        return;
    auto* glyphs = static_cast<BaseObject*>(atomObject(rt::field(env, self, "m_arrVGlyphs")));
    Atom glyph = index >= 0 ? glyphs->getUintProperty(static_cast<uint32_t>(index)) : undefinedAtom;
    if (!atomIsObject(glyph) || rt::isNothing(glyph)) {
        qxFont_CreateGlyphData(self, index, env);
        glyph = index >= 0 ? glyphs->getUintProperty(static_cast<uint32_t>(index)) : undefinedAtom;
    }
    Atom commands = undefinedAtom;
    Atom points = undefinedAtom;
    if (atomIsObject(glyph) && !rt::isNothing(glyph)) {
        commands = rt::getProperty(env, glyph, "vectorCmds");
        auto* locations = static_cast<DoubleVectorObject*>(atomObject(rt::getProperty(env, glyph, "vectorLocs")));
        auto* placed = static_cast<DoubleVectorObject*>(newTypedVector(env, kClassVectorDouble, locations->length()));
        for (uint32_t i = 0; i + 1 < locations->length(); i += 2) {
            placed->setItem(i, x + locations->item(i) * scale);
            placed->setItem(i + 1, y + locations->item(i + 1) * scale);
        }
        points = placed->toAtom();
    } else {
        commands = newTypedVector(env, kClassVectorInt, 0)->toAtom();
        points = newTypedVector(env, kClassVectorDouble, 0)->toAtom();
    }
    Atom graphics = rt::getProperty(env, target->toAtom(), "graphics");
    rt::callMethod(env, graphics, "lineStyle");
    rt::callMethod(env, graphics, "beginFill", { mvmplus::uintAtom(env->core(), color), rt::num(env, alpha) });
    rt::callMethod(env, graphics, "drawPath", { commands, points, rt::textAtom(env, "nonZero") });
    rt::callMethod(env, graphics, "endFill");
}

void qxFont_Destroy(BaseObject* self, MethodEnv* env)
{
    for (const char* name : { "m_dataVectorFont", "m_arrVGlyphs", "m_dict64to10" })
        rt::setField(env, self, name, nullObjectAtom);
}

// ---- the font manager ----

void qxFontManager_classInit(ClassClosure*, MethodEnv*) { }

void qxFontManager_constructor(BaseObject* self, Atom owner, String* url, MethodEnv* env)
{
    rt::setField(env, self, "m_oActionHandler", owner);
    rt::setField(env, self, "m_oFontLoader", nullObjectAtom);
    rt::setField(env, self, "m_dataFonts", nullObjectAtom);
    std::u16string address = url ? replacedFirst(rt::units(url), u".swf", u".xml") : u"";
    rt::setField(env, self, "m_strFontUrl", url ? rt::textAtom(env, address) : nullStringAtom);
    rt::setField(env, self, "m_listFonts", rt::newPlainObject(env));
    rt::callMethod(env, self->toAtom(), "LoadFontData");
}

BaseObject* qxFontManager_GetFontById(BaseObject* self, String* id, MethodEnv* env)
{
    Atom fonts = rt::field(env, self, "m_listFonts");
    if (rt::isNothing(fonts) || !id || !rt::hasPublicMember(env, fonts, id))
        return nullptr;
    Atom font = rt::getPublicMember(env, fonts, id);
    return rt::isNothing(font) ? nullptr : static_cast<BaseObject*>(atomObject(font));
}

void qxFontManager_LoadFontData(BaseObject* self, MethodEnv* env)
{
    Atom urlAtom = rt::field(env, self, "m_strFontUrl");
    std::u16string url = rt::isNothing(urlAtom) ? u"" : rt::textOf(env, urlAtom);
    if (url.empty()) {
        notifyOwner(env, self);
        return;
    }
    bool xml = url.find(u".xml") != std::u16string::npos;
    Atom cls = rt::definition(env, "com.brightlane.qx.v3_0.loaders", "qxDataLoader");
    Atom loader = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)),
        { urlAtom, rt::textAtom(env, xml ? "xml" : "swf"), rt::A(rt::courseClass(env, ClassNumber::qdFonts)),
            trueAtom });
    rt::setField(env, self, "m_oFontLoader", loader);
    rt::callMethod(env, loader, "addEventListener",
        { rt::textAtom(env, kFontLoadComplete), rt::getProperty(env, self->toAtom(), "OnFontLoaded") });
    rt::callMethod(env, loader, "Load");
}

void qxFontManager_OnFontLoaded(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = rt::field(env, self, "m_oFontLoader");
    if (rt::isNothing(loader))
        return;
    rt::callMethod(env, loader, "removeEventListener",
        { rt::textAtom(env, kFontLoadComplete), rt::getProperty(env, self->toAtom(), "OnFontLoaded") });
    std::u16string url = rt::textOf(env, rt::field(env, self, "m_strFontUrl"));
    Atom owner = rt::field(env, self, "m_oActionHandler");
    if (rt::flag(env, loader, "LoadSuccess")) {
        rt::setField(env, self, "m_dataFonts", rt::getProperty(env, loader, "Data"));
        rt::callMethod(env, self->toAtom(), "InitData");
        forgetLoader(env, self);
        return;
    }
    if (url.find(u".xml") != std::u16string::npos && !rt::isNothing(owner) && rt::flag(env, owner, "DebugMode")) {
        rt::trace(env, u"WARNING: fonts.xml does not exist, try loading fonts.swf");
        forgetLoader(env, self);
        rt::setField(env, self, "m_strFontUrl", rt::textAtom(env, replacedFirst(url, u".xml", u".swf")));
        rt::callMethod(env, self->toAtom(), "LoadFontData");
        return;
    }
    forgetLoader(env, self);
    notifyOwner(env, self);
}

void qxFontManager_InitData(BaseObject* self, MethodEnv* env) { rt::callMethod(env, self->toAtom(), "CreateFonts"); }

void qxFontManager_CreateFonts(BaseObject* self, MethodEnv* env)
{
    Atom fonts = rt::field(env, self, "m_listFonts");
    Atom records = fontMember(env, rt::field(env, self, "m_dataFonts"), "vectorfonts");
    uint32_t count = rt::isNothing(records) ? 0 : rt::lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom font = rt::construct(env, ClassNumber::qxFont, { rt::itemOf(env, records, i) });
        rt::setPublicMember(env, fonts, rt::newText(env, rt::textOf(env, rt::getProperty(env, font, "Id"))), font);
    }
    notifyOwner(env, self);
}

void qxFontManager_Destroy(BaseObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_oActionHandler", nullObjectAtom);
    rt::setField(env, self, "m_dataFonts", nullObjectAtom);
    forgetLoader(env, self);
    Atom fonts = rt::field(env, self, "m_listFonts");
    if (!rt::isNothing(fonts)) {
        for (Atom key : rt::keysOf(env, fonts)) {
            Atom font = rt::getPublicMember(env, fonts, rt::newText(env, rt::textOf(env, key)));
            if (atomIsObject(font) && !rt::isNothing(font))
                rt::callMethod(env, font, "Destroy");
        }
    }
    rt::setField(env, self, "m_listFonts", nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
