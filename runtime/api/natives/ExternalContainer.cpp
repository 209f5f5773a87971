/*
 * Keeps the process-wide container pointer that the ExternalInterface natives consult, and
 * supplies the JavaScript that writes container values as XML. In that script __lumen__toXML
 * chooses by type and passes arrays and objects to helpers, which call it again for each element,
 * so nested values recurse.
 */
#include "runtime/api/natives/ExternalContainer.h"

namespace tapestry {

namespace {

// Not owned: replacing it deletes nothing, so the installer keeps the container alive while it is
// set. Null means no container.
ExternalContainer* g_container = nullptr;

} // namespace

void setExternalContainer(ExternalContainer* container) { g_container = container; }
ExternalContainer* externalContainer() { return g_container; }

// A fixed text: nothing of the content goes into it.
const char* externalMarshallingScript()
{
    // The order of tests matters: undefined also equals null under ==, and null, dates and arrays
    // all have typeof "object", so each is tested before the broader case. Escaping replaces the
    // ampersand first, or those of the later entities would be escaped again. With index 1 and
    // three entries, __lumen__argumentsToXML writes entries 1 and 2.
    return "function __lumen__arrayToXML(obj) {"
           " var s = \"<array>\";"
           " for (var i = 0; i < obj.length; i++) {"
           " s += \"<property id=\\\"\" + i + \"\\\">\" + __lumen__toXML(obj[i]) + \"</property>\"; }"
           " return s + \"</array>\"; }"
           " function __lumen__argumentsToXML(obj, index) {"
           " var s = \"<arguments>\";"
           " for (var i = index; i < obj.length; i++) { s += __lumen__toXML(obj[i]); }"
           " return s + \"</arguments>\"; }"
           " function __lumen__objectToXML(obj) {"
           " var s = \"<object>\";"
           " for (var prop in obj) {"
           " s += \"<property id=\\\"\" + prop + \"\\\">\" + __lumen__toXML(obj[prop]) + \"</property>\"; }"
           " return s + \"</object>\"; }"
           " function __lumen__escapeXML(s) {"
           " return s.replace(/&/g, \"&amp;\").replace(/</g, \"&lt;\").replace(/>/g, \"&gt;\")"
           ".replace(/\"/g, \"&quot;\").replace(/'/g, \"&apos;\"); }"
           " function __lumen__toXML(value) {"
           " var type = typeof value;"
           " if (type == \"string\") { return \"<string>\" + __lumen__escapeXML(value) + \"</string>\"; }"
           " else if (type == \"undefined\") { return \"<undefined/>\"; }"
           " else if (type == \"number\") { return \"<number>\" + value + \"</number>\"; }"
           " else if (value == null) { return \"<null/>\"; }"
           " else if (type == \"boolean\") { return value ? \"<true/>\" : \"<false/>\"; }"
           " else if (value instanceof Date) { return \"<date>\" + value.getTime() + \"</date>\"; }"
           " else if (value instanceof Array) { return __lumen__arrayToXML(value); }"
           " else if (type == \"object\") { return __lumen__objectToXML(value); }"
           " else { return \"<null/>\"; } }";
}

} // namespace tapestry
