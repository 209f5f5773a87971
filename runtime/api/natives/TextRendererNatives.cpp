// The static natives of lumen.text::TextRenderer: the anti-alias override and maxLevel of the
// player's current movie (its root movie) and the display mode, which is always "crt".

#include "generated/api/ApiLibrary/TextRenderer.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/TextRendererClass.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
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
        self->toplevel()->throwTypeError(kErrorNullParameter, "antiAliasType");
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

String* TextRenderer_static_displayMode_get(tapestry::TextRendererClass* self)
{
    return self->core()->internConstantString("crt");
}

void TextRenderer_static_displayMode_set(tapestry::TextRendererClass*, String*) { }

} // namespace mvmplus::api::native
