#include "runtime/classic/LegacyDate.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"

namespace tapestry {

ScriptObject* newDateObject(ClassicPlayer& player, double time)
{
    ScriptObject* date = ScriptObject::newScriptObject(player, 0);
    date->setKind(ScriptObject::kDate);
    setDateObjectTime(date, time);
    setObjectClassByName(player, date, "Date", false);
    return date;
}

bool dateObjectTime(const ScriptObject* object, double* time)
{
    if (!object || object->kind() != ScriptObject::kDate || !object->auxData().nativeData)
        return false;
    *time = *static_cast<const double*>(object->auxData().nativeData);
    return true;
}

void setDateObjectTime(ScriptObject* object, double time)
{
    auto* block = static_cast<double*>(object->gc()->alloc(sizeof(double), 0));
    *block = time;
    AuxiliaryData* aux = object->ensureAuxData();
    tbgc::gcStorePointer(object->gc(), aux, &aux->nativeData, block);
}

} // namespace tapestry
