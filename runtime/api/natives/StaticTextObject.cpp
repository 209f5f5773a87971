// lumen.text::StaticText: made only for the display-list node the player's timeline parks for it
// (anything else is refused as the refusing creator refuses, ArgumentError 2012); its text is the
// characters of its glyph records, lines separated by a line feed for content of version 10 and
// later.

#include "runtime/api/natives/StaticTextObject.h"

#include "generated/api/ApiLibrary/StaticText.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstdint>
#include <limits>
#include <string>

namespace mvmplus::api::native {

String* StaticText_text_get(tapestry::StaticTextObject* self)
{
    tapestry::SObject* node = self->node();
    if (!node)
        return nullptr;
    tapestry::ScriptPlayer* movie = node->movie();
    const char16_t* lineEnd = movie && movie->getVersion() >= 10 ? u"\n" : nullptr;
    char16_t* units = nullptr;
    int32_t hadLineEnd = 0;
    if (!node->getStaticText(0, std::numeric_limits<int32_t>::max(), lineEnd, &units, &hadLineEnd) || !units)
        return nullptr;
    int32_t length = static_cast<int32_t>(std::char_traits<char16_t>::length(units));
    String* text = length ? self->core()->newStringUTF16(units, length) : nullptr;
    tbgc::sysFree(units);
    return text;
}

} // namespace mvmplus::api::native

namespace mvmplus::api::check {

void StaticText(ClassClosure* cls) { tapestry::requireTimelineNode(cls); }

} // namespace mvmplus::api::check
