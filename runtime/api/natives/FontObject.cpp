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

// Compared with family.size(), so the limit counts bytes of the name, not characters: a name of
// exactly 256 bytes is listed and one of 257 is skipped.
constexpr size_t kMaxDeviceFamilyBytes = 256;

// Null when the object's core is not a PlayerMvmCore or has no host for it, so callers test the
// result before using it.
ScriptHost* hostOf(const mvmplus::BaseObject* object)
{
    return ScriptHost::of(dynamic_cast<PlayerMvmCore*>(object->core()));
}

// Null without a player, and otherwise whatever shell the platform services hold, which may also
// be null. Callers treat null as having no text service to ask.
tapestry::ShellServices* shellOf(mvmplus::BaseObject* object)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(object);
    return player ? player->platformServices().shell : nullptr;
}

// Outline fonts and device fonts are served through the shell's text service: the engine's status
// of making it becomes a script error before either is used.
void checkTextService(mvmplus::BaseObject* object)
{
    // Only the low byte of the status counts, so 0x101 is handled as 1 and 0x100 as no error.
    // Without a shell nothing is checked and the call simply returns.
    if (ShellServices* shell = shellOf(object))
        throwFontEngineError(shell->textServiceStatus() & 0xFF, object->toplevel());
}

// Keeps an unset field apart from an empty one: unset becomes a null script string, while an empty
// text is interned as a string of length 0.
mvmplus::String* internedOrNull(mvmplus::MvmCore* core, const std::optional<std::string>& text)
{
    return text ? core->internStringUTF8(text->data(), static_cast<int32_t>(text->size())) : nullptr;
}

} // namespace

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

// Copies the description in two stages. Style and type are taken from any description, but
// fontName and name change only when the definition carries a font name. The enumeration relies on
// this: it tests fontName after the call to tell whether the entry can be listed. The pointer goes
// to describeFont unchecked, and a definition it cannot describe leaves the object as it was.
void FontObject::fill(const SCharacter* font)
{
    std::optional<FontDescription> description = describeFont(font);
    if (!description)
        return;
    fontStyle = description->fontStyle;
    fontType = description->fontType;
    if (description->fontName) {
        fontName = description->fontName;
        // This joined text is the key under which registerFont files the font: a fontName "Sample"
        // with the style "bold" gives "Sample bold". fontStyle has to be assigned before this
        // line, since it is dereferenced here.
        name = *fontName + " " + *fontStyle;
    }
}

// Looks the binding up by the traits of the object's own class, so an instance of a script class
// tied to a font symbol finds that symbol. A class bound to another kind of character counts as
// unbound.
SCharacter* FontObject::linkedFont() const
{
    ScriptHost* host = hostOf(this);
    SCharacter* character = host ? host->characterBoundTo(vtable()->traits(), -1) : nullptr;
    return character && character->type == SCharacter::kFont ? character : nullptr;
}

// The argument is a reference to one of this object's own fields, so the fill changes the very
// field the caller reads next. The test covers that one field, but a fill sets the others too. A
// field that stays unset is looked up again on each read.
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
    // The throw helpers here do not return: the code below uses str with no further test.
    if (!str)
        self->toplevel()->throwNullArgument("string");
    tapestry::SCharacter* font = self->linkedFont();
    // Only an object whose class has no font of its own is looked up by name, for example one made
    // by enumerateFonts, whose name is the table key it was found under. A device font from there
    // has no name, so its font stays null.
    if (!font && self->name) {
        tapestry::ScriptHost* host = tapestry::hostOf(self);
        tapestry::ScriptPlayer* movie = host ? host->movieOfRunningCode() : nullptr;
        if (movie) {
            // The two kinds of font live in separate tables, so the type picks the table. An unset
            // type means the classic one.
            int32_t selector = self->fontType && *self->fontType == "embeddedCFF" ? tapestry::FontTables::kFont4Fonts
                                                                                  : tapestry::FontTables::kClassicFonts;
            font = movie->fontTables().find(selector, self->name->c_str());
        }
    }
    // Only fonts from a DefineFont4 tag need the text service, so classic fonts can be tested even
    // when the service failed to start.
    if (font && font->tagCode == tapestry::kDefineFont4)
        tapestry::checkTextService(self);
    Utf16StringBuffer units(str);
    int32_t status = 0;
    bool found = tapestry::fontHasGlyphs(font, units.data(), units.length(), status);
    // The engine's failure is raised before the answer is returned, so a false result means
    // missing glyphs and not a failed test.
    tapestry::throwFontEngineError(status & 0xFF, self->toplevel());
    return found;
}

ArrayObject* Font_static_enumerateFonts(FontClass* self, bool enumerateDeviceFonts)
{
    auto* toplevel = dynamic_cast<tapestry::PlayerToplevel*>(self->toplevel());
    ArrayObject* result = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    tapestry::ScriptHost* host = tapestry::hostOf(self);
    // Makes an instance of the class the call was made on. The single atom in argv is the
    // receiver, which the argument count of 0 leaves out. The result is null if what was
    // constructed is not a FontObject, and the loops below then skip that entry.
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
        // Movies can import from each other in a circle. The set ends such a walk and keeps a
        // movie reached by two paths from being listed twice.
        if (!seen.insert(movie).second)
            continue;
        for (int32_t selector : { tapestry::FontTables::kClassicFonts, tapestry::FontTables::kFont4Fonts }) {
            // The entries are copied out first, so no script object is constructed while the table
            // is being walked. The key is copied into a std::string as well.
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
                // Replaces the name built by fill with the table's key, since hasGlyphs later
                // searches the table by this name.
                font->name = key;
                result->push(font->toAtom());
            }
        }
        std::vector<tapestry::ScriptPlayer*> sources = movie->importSources();
        // Pushed in reverse because the stack is popped from the back: for sources A and B, B goes
        // in first and A is visited first, with everything A imports, before B.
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
            // An application origin is passed on with the same flag as a trusted one, so the
            // settings query sees no difference between the two.
            governing.trusted = origin->trusted || origin->isApplication;
        }
        // Without a governing origin the query still runs, with a null argument.
        bool forbidden = player && player->globals()
            && player->globals()->isDeviceFontEnumerationDisabled(origin ? &governing : nullptr);
        tapestry::ShellServices* shell = player ? player->platformServices().shell : nullptr;
        if (!forbidden && shell) {
            // Raised only when device fonts were asked for and are allowed, so a failed text
            // service does not stop a listing of embedded fonts.
            tapestry::throwFontEngineError(shell->textServiceStatus() & 0xFF, toplevel);
            for (const std::string& family : shell->deviceFontFamilies()) {
                if (family.empty() || family[0] == '.' || family.size() > tapestry::kMaxDeviceFamilyBytes)
                    continue;
                FontObject* font = newFont();
                if (!font)
                    continue;
                // name is left unset, as a device family has no key in the movies' font tables.
                font->fontName = family;
                font->fontStyle = "regular";
                font->fontType = "device";
                result->push(font->toAtom());
            }
        }
    }
    // Sorting comes last so that embedded, registered and device fonts form one list, ordered by
    // fontName without regard to case.
    ArraySort::sortOn(toplevel, result->toAtom(), self->core()->internStringUTF8("fontName", 8)->toAtom(),
        intAtom(self->core(), ArraySort::kCaseInsensitive));
    return result;
}

// Registers an instance, not the class: it checks that the class is bound to a font character,
// constructs one object, fills it from that character and hands it to the host. Each failed check
// throws, so nothing is registered unless all of them pass.
void Font_static_registerFont(FontClass* self, ClassClosure* font)
{
    Toplevel* toplevel = self->toplevel();
    if (!font)
        toplevel->throwNullArgument("font");
    tapestry::ScriptHost* host = tapestry::hostOf(self);
    tapestry::SCharacter* character = host ? host->characterBoundTo(font->ivtable()->traits(), -1) : nullptr;
    // A missing host also ends here, because it leaves character null. That is why host can be
    // used below without another test.
    if (!character || character->type != tapestry::SCharacter::kFont)
        toplevel->throwArgumentErrorNamed(1508, "font");
    mvmplus::Atom argv[1] = { font->toAtom() };
    auto* instance = dynamic_cast<FontObject*>(atomObject(font->construct(0, argv)));
    if (!instance)
        toplevel->throwTypeError(1034, "Object", "lumen.text::Font");
    instance->fill(character);
    bool outline = instance->fontType && *instance->fontType == "embeddedCFF";
    if (outline)
        tapestry::checkTextService(self);
    // Uses the same split as hasGlyphs and enumerateFonts, so a registered font is listed under
    // the selector that matches its type. A definition without a font name is registered under the
    // empty key.
    int32_t selector = outline ? tapestry::FontTables::kFont4Fonts : tapestry::FontTables::kClassicFonts;
    host->registerFont(
        dynamic_cast<tapestry::PlayerToplevel*>(toplevel), selector, instance->name.value_or(""), instance);
}

} // namespace mvmplus::api::native
