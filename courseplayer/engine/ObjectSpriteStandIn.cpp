// The stand-in of the display-object twin: an engine object whose active state is set from
// outside, holding children by id.

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxObjectSprite.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxObjectSprite.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace engineTriggers = tapestry::triggers;
using tapestry::EventDispatcherObject;

// Keeps an engine object's active flag and its table of children: the class initialiser sets the
// scope name constants, the constructor passes its arguments on to the base class, and the child
// methods work on m_listChildren, a table keyed by the child's Id as text. Adding and removing
// both read the Id afresh, so it must stay the same while the child is held.
void script_qxObjectSprite_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxObjectSprite });
}

void qxObjectSprite_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> constants[]
        = { { "SCOPE_PLAYER_VARS", "_playerVars" }, { "SCOPE_PLAYER", "_player" }, { "SCOPE_PARENT", "_parent" },
              { "SCOPE_THIS", "_this" }, { "SCOPE_CURRENT_SLIDE", "_currentSlide" }, { "SCOPE_INVALID", "_invalid" } };
    for (auto [name, value] : constants)
        engineTriggers::initConstant(env, self, name, engineTriggers::textAtom(env, value));
}

void qxObjectSprite_constructor(
    EventDispatcherObject* self, Atom handler, Atom parent, Atom data, bool ready, String* id, MethodEnv* env)
{
    // Set before the base constructor runs, so code reached from there already finds the object
    // active.
    engineTriggers::setField(env, self, "m_bActive", trueAtom);
    engineTriggers::constructBase(
        env, self, { handler, parent, data, engineTriggers::A(ready), engineTriggers::A(id) });
}

bool qxObjectSprite_Active_get(EventDispatcherObject* self, MethodEnv* env)
{
    return engineTriggers::flag(env, self->toAtom(), "m_bActive");
}
void qxObjectSprite_Active_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    engineTriggers::setField(env, self, "m_bActive", engineTriggers::A(value));
}
String* qxObjectSprite_ObjectType_get(EventDispatcherObject*, MethodEnv* env)
{
    return engineTriggers::newText(env, "qxsprite");
}

void qxObjectSprite_AddChildObject(EventDispatcherObject* self, Atom child, MethodEnv* env)
{
    // The Id text is the key, so a second child with the same Id replaces the first one in the
    // table.
    engineTriggers::setPublicMember(env, engineTriggers::field(env, self, "m_listChildren"),
        atomToString(env->core(), engineTriggers::getProperty(env, child, "Id")), child);
}

void qxObjectSprite_RemoveChildObject(EventDispatcherObject* self, Atom child, MethodEnv* env)
{
    Atom children = engineTriggers::field(env, self, "m_listChildren");
    // Without a child table there is nothing to delete. The key is built as in AddChildObject, so
    // the entry goes by Id and the child itself is not compared.
    if (atomIsObject(children))
        atomObject(children)->deleteAtomProperty(
            stringAtom(atomToString(env->core(), engineTriggers::getProperty(env, child, "Id"))));
}

} // namespace mvmplus::courseplayer::compiled
