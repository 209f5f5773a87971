// lumen.text::Font: fonts described from their movie definitions, the font enumeration over the
// movies' font tables, the registered fonts and the device's families, and script registration.

#include "runtime/api/natives/FontObject.h"

#include "generated/api/ApiLibrary/Font.h"
#include "generated/api/ApiLibrary/Ids/Font.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShellServices.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ArraySort.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <cstring>
#include <set>

namespace tapestry {

namespace {

constexpr uint8_t kWideCodes = 0x04;
constexpr uint8_t kFont4HasData = 0x04;
constexpr size_t kMaxDeviceFamilyBytes = 256;

const char* styleName(int32_t bits)
{
    static constexpr const char* kNames[4] = { "regular", "bold", "italic", "boldItalic" };
    return kNames[bits & 3];
}

// A length byte and that many bytes, up to the first NUL; nothing when the bytes run past the limit.
std::optional<std::string> lengthPrefixedName(const uint8_t* data, int64_t limit)
{
    if (!data || limit < 1 || 1 + static_cast<int64_t>(data[0]) > limit)
        return std::nullopt;
    const char* text = reinterpret_cast<const char*>(data + 1);
    return std::string(text, strnlen(text, data[0]));
}

// The code table of a classic font: where its codes lie, how many and how wide.
struct CodeTable {
    const uint8_t* codes = nullptr;
    int32_t count = 0;
    bool wide = false;
};

// The code table of a classic font, or none (no glyphs, or a table outside the font's data). A
// DefineFont keeps its codes in its font info, after the name and flags (and the language of a
// DefineFontInfo2), its glyph count in its first glyph offset.
std::optional<CodeTable> classicCodeTable(const SCharacter* character)
{
    const FontCharacterData* font = fontData(character);
    const uint8_t* glyphs = fontGlyphData(character);
    if (!font || !glyphs)
        return std::nullopt;
    CodeTable table;
    if (character->tagCode == kDefineFont) {
        const uint8_t* info = fontInfoData(character);
        if (font->glyphDataLength < 2 || !info || font->infoLength < 1)
            return std::nullopt;
        table.count = (glyphs[0] | glyphs[1] << 8) / 2;
        int64_t flagsAt = 1 + static_cast<int64_t>(info[0]);
        if (flagsAt >= font->infoLength)
            return std::nullopt;
        table.wide = info[flagsAt] & 1;
        int64_t codesAt = flagsAt + 1 + (font->infoTagCode == kDefineFontInfo2 ? 1 : 0);
        if (table.count == 0 || codesAt + static_cast<int64_t>(table.count) * (table.wide ? 2 : 1) > font->infoLength)
            return std::nullopt;
        table.codes = info + codesAt;
        return table;
    }
    table.count = font->glyphCount;
    table.wide = font->flags & kWideCodes;
    uint32_t offset = ScriptPlayer::codeTableOffset(character);
    if (table.count == 0 || offset == 0xffffffffu
        || static_cast<int64_t>(offset) + static_cast<int64_t>(table.count) * (table.wide ? 2 : 1)
            > font->glyphDataLength)
        return std::nullopt;
    table.codes = glyphs + offset;
    return table;
}

bool tableHasCode(const CodeTable& table, uint16_t code)
{
    int32_t low = 0;
    int32_t high = table.count - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        const uint8_t* entry = table.codes + static_cast<int64_t>(middle) * (table.wide ? 2 : 1);
        uint16_t value = table.wide ? static_cast<uint16_t>(entry[0] | entry[1] << 8) : entry[0];
        if (value == code)
            return true;
        if (value < code)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}

ScriptHost* hostOf(const mvmplus::BaseObject* object)
{
    return ScriptHost::of(dynamic_cast<PlayerMvmCore*>(object->core()));
}

mvmplus::String* internedOrNull(mvmplus::MvmCore* core, const std::optional<std::string>& text)
{
    return text ? core->internStringUTF8(text->data(), static_cast<int32_t>(text->size())) : nullptr;
}

} // namespace

std::optional<FontDescription> describeFont(const SCharacter* character)
{
    const FontCharacterData* font = fontData(character);
    if (!font)
        return std::nullopt;
    FontDescription description;
    int32_t styleBits = font->flags & 3;
    if (character->tagCode == kDefineFont4) {
        description.fontType = "embeddedCFF";
        if (font->flags & kFont4HasData) {
            const char* name = font4Name(character);
            description.fontName = name && *name ? std::string(name) : std::string("Builtin-Notdef");
        }
    } else {
        description.fontType = "embedded";
        if (character->tagCode == kDefineFont) {
            const uint8_t* info = fontInfoData(character);
            description.fontName = lengthPrefixedName(info, font->infoLength);
            styleBits = 0;
            if (description.fontName && 1 + static_cast<int64_t>(info[0]) < font->infoLength)
                styleBits = (info[1 + info[0]] >> 1) & 3;
        } else if (font->nameBlockSize > 0 && font->glyphPosition > font->nameBlockSize) {
            description.fontName = lengthPrefixedName(
                character->address(font->glyphPosition - font->nameBlockSize), font->nameBlockSize);
        }
    }
    description.fontStyle = styleName(styleBits);
    return description;
}

bool fontHasGlyphs(SCharacter* character, const char16_t* text, int32_t length)
{
    if (!fontData(character))
        return false;
    if (character->tagCode == kDefineFont4) {
        if (!character->getFontEngineFont())
            return false;
        for (int32_t i = 0; i < length; ++i) {
            if (character->glyphIndex(text[i]) == SCharacter::kNoGlyph)
                return false;
        }
        return true;
    }
    std::optional<CodeTable> table = classicCodeTable(character);
    if (!table)
        return false;
    for (int32_t i = 0; i < length; ++i) {
        if (!tableHasCode(*table, static_cast<uint16_t>(text[i])))
            return false;
    }
    return true;
}

void throwFontEngineError(int32_t status, mvmplus::Toplevel* toplevel)
{
    if (status == 0)
        return;
    toplevel->throwError(status == 1 ? 1000 : 2161);
}

FontObject::FontObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

void FontObject::fill(const SCharacter* font)
{
    std::optional<FontDescription> description = describeFont(font);
    if (!description)
        return;
    fontStyle = description->fontStyle;
    fontType = description->fontType;
    if (description->fontName) {
        fontName = description->fontName;
        name = *fontName + " " + *fontStyle;
    }
}

SCharacter* FontObject::linkedFont() const
{
    ScriptHost* host = hostOf(this);
    SCharacter* character = host ? host->characterBoundTo(vtable()->traits(), -1) : nullptr;
    return character && character->type == SCharacter::kFont ? character : nullptr;
}

void FontObject::fillFromClassIfUnset(const std::optional<std::string>& field)
{
    if (!field)
        fill(linkedFont());
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::FontClass;
using tapestry::FontObject;

String* Font_fontName_get(FontObject* self)
{
    self->fillFromClassIfUnset(self->fontName);
    return tapestry::internedOrNull(self->core(), self->fontName);
}

String* Font_fontStyle_get(FontObject* self)
{
    self->fillFromClassIfUnset(self->fontStyle);
    return tapestry::internedOrNull(self->core(), self->fontStyle);
}

String* Font_fontType_get(FontObject* self)
{
    self->fillFromClassIfUnset(self->fontType);
    return tapestry::internedOrNull(self->core(), self->fontType);
}

bool Font_hasGlyphs(FontObject* self, String* str)
{
    if (!str)
        self->toplevel()->throwNullArgument("string");
    tapestry::SCharacter* font = self->linkedFont();
    if (!font && self->name) {
        tapestry::ScriptHost* host = tapestry::hostOf(self);
        tapestry::ScriptPlayer* movie = host ? host->movieOfRunningCode() : nullptr;
        if (movie) {
            int32_t selector = self->fontType && *self->fontType == "embeddedCFF" ? tapestry::FontTables::kFont4Fonts
                                                                                  : tapestry::FontTables::kClassicFonts;
            font = movie->fontTables().find(selector, self->name->c_str());
        }
    }
    Utf16StringBuffer units(str);
    return tapestry::fontHasGlyphs(font, units.data(), units.length());
}

ArrayObject* Font_static_enumerateFonts(FontClass* self, bool enumerateDeviceFonts)
{
    auto* toplevel = dynamic_cast<tapestry::PlayerToplevel*>(self->toplevel());
    ArrayObject* result = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    tapestry::ScriptHost* host = tapestry::hostOf(self);
    auto newFont = [&]() {
        mvmplus::Atom argv[1] = { self->toAtom() };
        return dynamic_cast<FontObject*>(atomObject(self->construct(0, argv)));
    };
    // The running code's movie and, depth first, the movies each imports from, each once.
    std::vector<tapestry::ScriptPlayer*> pending;
    std::set<tapestry::ScriptPlayer*> seen;
    if (tapestry::ScriptPlayer* movie = host ? host->movieOfRunningCode() : nullptr)
        pending.push_back(movie);
    while (!pending.empty()) {
        tapestry::ScriptPlayer* movie = pending.back();
        pending.pop_back();
        if (!seen.insert(movie).second)
            continue;
        for (int32_t selector : { tapestry::FontTables::kClassicFonts, tapestry::FontTables::kFont4Fonts }) {
            std::vector<std::pair<std::string, tapestry::SCharacter*>> entries;
            movie->fontTables().forEach(
                selector, [&](const char* key, tapestry::SCharacter* font) { entries.emplace_back(key, font); });
            for (const auto& [key, character] : entries) {
                FontObject* font = newFont();
                if (!font)
                    continue;
                font->fill(character);
                if (!font->fontName)
                    continue;
                font->name = key;
                result->push(font->toAtom());
            }
        }
        std::vector<tapestry::ScriptPlayer*> sources = movie->importSources();
        for (auto it = sources.rbegin(); it != sources.rend(); ++it)
            pending.push_back(*it);
    }
    if (host) {
        for (int32_t selector : { tapestry::FontTables::kClassicFonts, tapestry::FontTables::kFont4Fonts }) {
            for (BaseObject* font : host->registeredFonts(toplevel, selector))
                result->push(font->toAtom());
        }
    }
    if (enumerateDeviceFonts) {
        tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
        tapestry::SecurityContext* context = player ? player->securityContexts().current() : nullptr;
        tapestry::SecurityOrigin* origin = context ? context->governingOrigin() : nullptr;
        tapestry::GoverningOrigin governing;
        if (origin) {
            governing.sandboxKind = origin->kind;
            governing.trusted = origin->trusted || origin->isApplication;
        }
        bool forbidden = player && player->globals()
            && player->globals()->isDeviceFontEnumerationDisabled(origin ? &governing : nullptr);
        tapestry::ShellServices* shell = tapestry::ShellServices::installed();
        if (!forbidden && shell) {
            for (const std::string& family : shell->deviceFontFamilies()) {
                if (family.empty() || family[0] == '.' || family.size() > tapestry::kMaxDeviceFamilyBytes)
                    continue;
                FontObject* font = newFont();
                if (!font)
                    continue;
                font->fontName = family;
                font->fontStyle = "regular";
                font->fontType = "device";
                result->push(font->toAtom());
            }
        }
    }
    ArraySort::sortOn(toplevel, result->toAtom(), self->core()->internStringUTF8("fontName", 8)->toAtom(),
        intAtom(self->core(), ArraySort::kCaseInsensitive));
    return result;
}

void Font_static_registerFont(FontClass* self, ClassClosure* font)
{
    Toplevel* toplevel = self->toplevel();
    if (!font)
        toplevel->throwNullArgument("font");
    tapestry::ScriptHost* host = tapestry::hostOf(self);
    tapestry::SCharacter* character = host ? host->characterBoundTo(font->ivtable()->traits(), -1) : nullptr;
    if (!character || character->type != tapestry::SCharacter::kFont)
        toplevel->throwArgumentErrorNamed(1508, "font");
    mvmplus::Atom argv[1] = { font->toAtom() };
    auto* instance = dynamic_cast<FontObject*>(atomObject(font->construct(0, argv)));
    if (!instance)
        toplevel->throwTypeError(1034, "Object", "lumen.text::Font");
    instance->fill(character);
    int32_t selector = instance->fontType && *instance->fontType == "embeddedCFF" ? tapestry::FontTables::kFont4Fonts
                                                                                  : tapestry::FontTables::kClassicFonts;
    host->registerFont(
        dynamic_cast<tapestry::PlayerToplevel*>(toplevel), selector, instance->name.value_or(""), instance);
}

} // namespace mvmplus::api::native
