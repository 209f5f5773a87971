// iosStringManager: the frame's texts, by id, from the selected table of the `string_tables`
// section. The first element of an id counts; a missing id reads as the empty text with a warning.

#include "courseplayer/frame/ManagerSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/frame/Ids/iosStringManager.h"
#include "generated/courseplayer/frame/Slots/iosStringManager.h"
#include "generated/courseplayer/frame/iosStringManager.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using tapestry::kit::A;

namespace fx = tapestry::frame;
using tapestry::kit::instanceSlots;
using tapestry::kit::newText;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;
using tapestry::kit::textAtom;

iosStringManagerInstanceSlots* stringSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosStringManagerInstanceSlots>(self, env);
}

// Looks the table up in the data each time, so tables added later are found without any index to
// refresh. Before SetXMLData there is no data and a null node is searched. Callers take a null
// result to mean that the table does not exist.
XmlNode* tableNamed(BaseObject* self, MethodEnv* env, const std::u16string& name)
{
    XMLObject* data = stringSlots(self, env)->m_xmlData;
    return fx::firstChildWith(data ? data->node() : nullptr, u"string_table", u"name", name);
}

} // namespace

void iosStringManager_classInit(ClassClosure*, MethodEnv*) { }

void iosStringManager_constructor(tapestry::EventDispatcherObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    // "default" is just the name selected at first. Nothing checks here that such a table exists;
    // that shows at the first lookup.
    storeString(self, &stringSlots(self, env)->m_strCurrentStringTable, env->core()->internConstantString("default"));
    kit::constructBase(env, self, {});
    storeObject(self, &stringSlots(self, env)->m_oFrame, frame);
    fx::offerHostCallbacks(env, self, { "AddStringTable", "SetStringTable" },
        u"WARNING: iosStringManager is unable to create ExternalInterface");
}

void iosStringManager_SetXMLData(tapestry::EventDispatcherObject* self, XMLObject* data, MethodEnv* env)
{
    // Replaces the data but keeps the selected name and sends no event. The next GetString looks
    // that name up in the new data.
    storeObject(self, &stringSlots(self, env)->m_xmlData, data);
}

void iosStringManager_AddStringTable(tapestry::EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom data = A(stringSlots(self, env)->m_xmlData);
    Atom element = fx::appendParsed(env, data, text, "string_tables");
    // The data is stored back after the append, so whatever element the variable then holds is the
    // one later lookups search.
    storeObject(self, &stringSlots(self, env)->m_xmlData, atomObject(data));
    std::u16string name = fx::attributeText(fx::nodeOf(element), u"name");
    fx::frameTrace(env, u"AddStringTable: " + name);
    // A table just added becomes the selected one at once, under the name read from its own
    // element.
    kit::call(env, Member::iosStringManager_SetStringTable, self->toAtom(), textAtom(env, name));
}

void iosStringManager_SetStringTable(tapestry::EventDispatcherObject* self, String* table, MethodEnv* env)
{
    std::u16string name = kit::units(table);
    // Selecting the current name again ends here, without a lookup and without the change event.
    if (name == kit::units(stringSlots(self, env)->m_strCurrentStringTable))
        return;
    if (tableNamed(self, env, name)) {
        storeString(self, &stringSlots(self, env)->m_strCurrentStringTable, newText(env, name));
    } else {
        fx::frameTrace(env, u"ERROR: The string table'" + name + u"' does not exist.");
        XMLObject* data = stringSlots(self, env)->m_xmlData;
        // An unknown name falls back to the first table in the data, whatever it is called. With
        // no tables at all, the selected name becomes empty.
        std::vector<XmlNode*> tables = fx::elementChildren(data ? data->node() : nullptr);
        std::u16string first = tables.empty() ? std::u16string() : fx::attributeText(tables.front(), u"name");
        storeString(self, &stringSlots(self, env)->m_strCurrentStringTable, newText(env, first));
    }
    // Sent after the name is stored, so a listener calling GetString already reads from the new
    // table. The fallback sends it too.
    fx::dispatchLayoutEvent(env, self, "ios_string_table_changed");
}

// Returns a text in each case, never null: an unknown table or id gives the empty text and a trace
// line. Nothing is cached, so a change of table takes effect with the next call.
Atom iosStringManager_GetString(tapestry::EventDispatcherObject* self, String* id, MethodEnv* env)
{
    std::u16string current = kit::units(stringSlots(self, env)->m_strCurrentStringTable);
    XmlNode* table = tableNamed(self, env, current);
    if (!table) {
        fx::frameTrace(env, u"ERROR: The string table'" + current + u"' does not exist");
        return textAtom(env, "");
    }
    std::u16string wanted = kit::units(id);
    XmlNode* element = fx::firstChildWith(table, u"", u"id", wanted);
    if (!element) {
        fx::frameTrace(env, u"WARNING: The frame string '" + wanted + u"' does not exist");
        return textAtom(env, "");
    }
    return textAtom(env, fx::stringValue(env, element));
}

} // namespace mvmplus::courseplayer::compiled
