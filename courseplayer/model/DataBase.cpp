// The root of the data model: the constructor reads the element through the virtual ParseXMLData,
// whose root override keeps the element's local name.

#include "courseplayer/model/DataReading.h"
#include "courseplayer/model/XmlReading.h"
#include "generated/courseplayer/model/Ids/qdDataBase.h"
#include "generated/courseplayer/model/Slots/qdDataBase.h"
#include "generated/courseplayer/model/qdDataBase.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::courseplayer::compiled {

namespace model = tapestry::model;

void qdDataBase_constructor(BaseObject* self, XMLObject* xml, MethodEnv* env)
{
    model::storeString(
        self, &model::instanceSlots<qdDataBaseInstanceSlots>(self, env)->nodeName, env->core()->emptyString());
    if (!xml)
        return;
    MethodFrame frame(env->core(), env);
    model::callMethod(&frame, self, Dispatch::qdDataBase_ParseXMLData, xml);
}

// A node without a name (text where an element is read) ends the reading with TypeError 1009.
void qdDataBase_ParseXMLData(BaseObject* self, XMLObject* xml, MethodEnv* env)
{
    String* name = xml ? model::localName(xml) : nullptr;
    if (!name)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    model::storeString(self, &model::instanceSlots<qdDataBaseInstanceSlots>(self, env)->nodeName, name);
}

} // namespace mvmplus::courseplayer::compiled
