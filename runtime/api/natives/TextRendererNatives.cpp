// The static natives of lumen.text::TextRenderer: the anti-alias override and maxLevel of the
// player's root movie, the anti-aliasing tables (of the root movie for content below version 10, else
// of the running code's movie) and the display mode, which is always "crt".

#include "generated/api/ApiLibrary/Ids/CSMSettings.h"
#include "generated/api/ApiLibrary/TextRenderer.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/TextRendererClass.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::native {

namespace {

// The player's current movie: its root movie when that is a loaded movie.
tapestry::ScriptPlayer* currentMovie(ClassClosure* cls)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(cls);
    auto* root = player ? dynamic_cast<tapestry::ScriptPlayerMovie*>(player->rootMovie()) : nullptr;
    return root ? &root->movie() : nullptr;
}

tapestry::MovieTextRenderer* currentMovieSettings(ClassClosure* cls)
{
    tapestry::ScriptPlayer* movie = currentMovie(cls);
    return movie ? &movie->textRenderer() : nullptr;
}

// The movie a table goes to: the root movie for content below version 10, else the movie of the
// running code (none when no code runs).
tapestry::ScriptPlayer* tableMovie(ClassClosure* cls)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(cls);
    if (!player)
        return nullptr;
    if (player->getContentVersion() < 10)
        return currentMovie(cls);
    tapestry::SecurityContext* context = player->securityContexts().current();
    return context ? context->getScriptPlayer() : nullptr;
}

// Redraws every display list of the player; the movie's root when it is on none.
void redrawEverything(ClassClosure* cls, tapestry::ScriptPlayer* movie)
{
    auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(cls->core());
    tapestry::ScriptHost* host = core ? tapestry::ScriptHost::of(core) : nullptr;
    bool any = false;
    for (tapestry::DisplayList* list : host ? host->displayLists() : std::vector<tapestry::DisplayList*>()) {
        if (tapestry::SObject* root = list->getRoot()) {
            tapestry::SObject::invalidateSubtree(root);
            any = true;
        }
    }
    if (!any && movie && movie->rootObject())
        tapestry::SObject::invalidateSubtree(movie->rootObject());
}

// Member `index` of a CSMSettings (its fontSize, insideCutoff or outsideCutoff), read by the name the
// class object keeps.
double settingsMember(tapestry::TextRendererClass* cls, Atom settings, size_t index)
{
    MvmCore* core = cls->core();
    Multiname name(core->findPublicNamespace(), atomString(cls->settingsNames()[index]));
    Toplevel* toplevel = cls->toplevel();
    return atomToNumber(toplevel->lookupGetProperty(settings, &name, toplevel->toVTable(settings)));
}

} // namespace

String* TextRenderer_static_antiAliasType_get(tapestry::TextRendererClass* self)
{
    tapestry::MovieTextRenderer* settings = currentMovieSettings(self);
    return self->core()->internConstantString(
        settings ? settings->antiAliasTypeName() : tapestry::MovieTextRenderer().antiAliasTypeName());
}

// "on" and "default" are the overrides; any other text turns advanced anti-aliasing off. No redraw
// is asked for.
void TextRenderer_static_antiAliasType_set(tapestry::TextRendererClass* self, String* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("antialiasType");
    if (tapestry::MovieTextRenderer* settings = currentMovieSettings(self))
        settings->setAntiAliasType(value->equalsLatin1("on") ? "on"
                : value->equalsLatin1("default")             ? "default"
                                                             : "off");
}

int32_t TextRenderer_static_maxLevel_get(tapestry::TextRendererClass* self)
{
    tapestry::MovieTextRenderer* settings = currentMovieSettings(self);
    return settings ? settings->maxLevel : tapestry::MovieTextRenderer().maxLevel;
}

// Only 3, 4 and 7 are taken (others are ignored); a change redraws the movie's root.
void TextRenderer_static_maxLevel_set(tapestry::TextRendererClass* self, int32_t value)
{
    tapestry::ScriptPlayer* movie = currentMovie(self);
    if (movie && movie->textRenderer().setMaxLevel(value) && movie->rootObject())
        tapestry::SObject::invalidateSubtree(movie->rootObject());
}

// Installs the movie's table of (fontName, fontStyle): every element must be a CSMSettings (else
// TypeError 2005 before anything changes); sizes are pixels. A null table stores nothing; either way
// every display list is redrawn.
void TextRenderer_static_setAdvancedAntiAliasingTable(tapestry::TextRendererClass* self, String* fontName,
    String* fontStyle, String* colorType, ArrayObject* advancedAntiAliasingTable)
{
    Toplevel* toplevel = self->toplevel();
    if (!fontName)
        toplevel->throwTypeError(kErrorNullParameter, "fontName");
    if (!fontStyle)
        toplevel->throwTypeError(kErrorNullParameter, "fontStyle");
    if (!colorType)
        toplevel->throwTypeError(kErrorNullParameter, "colorType");
    tapestry::ScriptPlayer* movie = tableMovie(self);
    if (!movie)
        return;
    if (!advancedAntiAliasingTable) {
        redrawEverything(self, movie);
        return;
    }

    ClassClosure* settingsClass = tapestry::PlayerToplevel::of(self)->apiClass(api::ClassNumber::CSMSettings);
    uint32_t length = advancedAntiAliasingTable->getLength();
    std::vector<tapestry::CSMSettingsValues> values(length);
    std::vector<const tapestry::CSMSettingsValues*> elements(length, nullptr);
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = advancedAntiAliasingTable->getUintProperty(i);
        if (!settingsClass || !settingsClass->isInstance(element))
            continue;
        values[i]
            = { settingsMember(self, element, 0), settingsMember(self, element, 1), settingsMember(self, element, 2) };
        elements[i] = &values[i];
    }
    int32_t bad = tapestry::applyAdvancedAntiAliasingTable(movie->textRenderer(), mvmplus::utf8Text(fontName),
        tapestry::csmStyleIndex(mvmplus::utf8Text(fontStyle), false), colorType->equalsLatin1("light") ? 1 : 0,
        elements);
    if (bad >= 0)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassTypeError, tapestry::kErrorParameterWrongType, { "4", "CSMSettings" });
    redrawEverything(self, movie);
}

String* TextRenderer_static_displayMode_get(tapestry::TextRendererClass* self)
{
    return self->core()->internConstantString("crt");
}

void TextRenderer_static_displayMode_set(tapestry::TextRendererClass*, String*) { }

} // namespace mvmplus::api::native
