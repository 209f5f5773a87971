#pragma once

#include "generated/api/ApiLibrary/Slots/StyleSheet.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/text/richedit/TextStyleSheet.h"

namespace tapestry {

// The class object of lumen.text::StyleSheet.
class StyleSheetClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A style sheet: the object of transformed styles (name to TextFormat) its scripted half keeps
// natively for the text fields, and the format a field asks for by style name.
class StyleSheetObject : public EventDispatcherObject {
public:
    StyleSheetObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~StyleSheetObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::BaseObject* styles() const { return m_styles.get(); }
    void setStyles(mvmplus::BaseObject* styles) { m_styles = styles; }

    // The TextFormat stored under the style name (compared lower-cased), or null: no styles, no such
    // entry, or an entry that is not an object. An object that is not a TextFormat is ArgumentError
    // 2005; that and any other exception goes to the player's uncaught-error report and gives null.
    virtual mvmplus::BaseObject* formatForStyle(const char* name);
    // _update: every text field of the player's display lists that uses this sheet is formatted
    // again and its node redrawn, children before their parents.
    void update();

    mvmplus::api::StyleSheetInstanceSlots m_slots {};

private:
    tbgc::GCMember<mvmplus::BaseObject> m_styles;
};

// What a text field holds of its style sheet (the sheet its field engine formats with): the lookup
// of a style's format by name, null once no sheet is referenced. The field owns it; it holds the
// sheet, never the other way round.
class StyleSheetImpl : public TextStyleSheet {
public:
    explicit StyleSheetImpl(StyleSheetObject* sheet)
        : m_sheet(sheet)
    {
    }
    ~StyleSheetImpl() override = default;
    StyleSheetImpl(const StyleSheetImpl&) = delete;
    StyleSheetImpl& operator=(const StyleSheetImpl&) = delete;

    StyleSheetObject* sheet() const { return m_sheet.get(); }
    virtual mvmplus::BaseObject* formatForStyle(const char* name)
    {
        return m_sheet ? m_sheet->formatForStyle(name) : nullptr;
    }
    // The style of the sheet's TextFormat of that name, its set properties as the style's (null when
    // the sheet has no TextFormat under the name). Asked again at every lookup, so a changed sheet
    // formats with its new values.
    const TextStyle* find(const std::string& lowerName) const override;

private:
    tbgc::GCMember<StyleSheetObject> m_sheet;
    mutable std::map<std::string, TextStyle> m_found;
};

} // namespace tapestry
