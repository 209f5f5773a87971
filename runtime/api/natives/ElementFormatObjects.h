#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tapestry {

// The class objects of lumen.text.engine::FontDescription and ElementFormat.
class FontDescriptionClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class ElementFormatClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.text.engine::FontDescription: which font the text engine looks up and how it renders it,
// as codes (the names are the natives' tables). A locked description refuses every change.
class FontDescriptionObject final : public mvmplus::BaseObject {
public:
    FontDescriptionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    int32_t renderingMode = 0; // 0 "cff", 1 "normal"
    int32_t fontLookup = 0; // 0 "device", 1 "embeddedCFF"
    // A comma-separated list of names, tried in order; unset until the script constructor runs.
    std::optional<std::string> fontName;
    uint8_t fontPosture = 0; // 0 "normal", 1 "italic"
    uint8_t fontWeight = 0; // 0 "normal", 1 "bold"
    int32_t cffHinting = 0; // 0 "none", 1 "horizontalStem"
    uint8_t locked = 0;
};

// A lumen.text.engine::ElementFormat: the size, colour, baselines, spacing and typographic choices of
// a run of text, as codes; its font description is locked once stored here. A locked format refuses
// every change, and stays locked.
class ElementFormatObject final : public mvmplus::BaseObject {
public:
    ElementFormatObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    int32_t alignmentBaseline = 0; // 0..5 as dominantBaseline, 6 "useDominantBaseline"
    double alpha = 0;
    double baselineShift = 0;
    uint32_t color = 0;
    // 0 "ideographicTop", 1 "ideographicCenter", 2 "ideographicBottom", 3 "roman", 4 "ascent",
    // 5 "descent"
    int32_t dominantBaseline = 0;
    tbgc::GCMember<FontDescriptionObject> fontDescription;
    double fontSize = 0;
    std::optional<std::string> locale;
    double trackingRight = 0;
    double trackingLeft = 0;
    // 0 "default", 1 "title", 2 "caps", 3 "smallCaps", 4 "uppercase", 5 "lowercase",
    // 6 "capsAndSmallCaps"
    int32_t typographicCase = 0;
    int32_t breakOpportunity = 0; // 0 "auto", 1 "none", 2 "any", 3 "all"
    int32_t digitCase = 0; // 0 "default", 1 "lining", 2 "oldStyle"
    int32_t digitWidth = 0; // 0 "default", 1 "proportional", 2 "tabular"
    uint32_t ligatureLevel = 0; // mask: 0 "none", 1 "minimum", 3 "common", 7 "uncommon", 15 "exotic"
    int32_t kerning = 0; // 0 "off", 1 "on", 2 "auto"
    // Quarter turns counted against the names: 0 "rotate0", 1 "rotate270", 2 "rotate180",
    // 3 "rotate90", 4 "auto"
    int32_t textRotation = 0;
    // The composition engine's locale record of `locale`, looked up on first use ("en" when the
    // engine does not know it); the format is locked by then.
    const void* localeHandle = nullptr;
    uint8_t locked = 0;
};

} // namespace tapestry
