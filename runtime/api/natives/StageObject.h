#pragma once

#include "generated/api/ApiLibrary/Slots/Stage.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/player/PlatformStageAdapter.h"

#include <memory>
#include <string>
#include <vector>

namespace mvmplus {
class TypedVectorObject;
}

namespace tapestry {

class WindowObject;

// The native part of lumen.display::Stage, one per display list: the stage settings that the
// display list keeps (scale mode, alignment, focus, background, context menu), behind the owner
// check that protects them, and the platform's members (display state, orientation) through the
// platform stage adapter of its player.
class StageObject : public DisplayObjectContainer {
public:
    StageObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~StageObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static StageObject* fromAtom(mvmplus::Atom atom);
    // The stage of a display list: the Stage class constructed over the list's root node (scripts
    // cannot construct it), bound to the list.
    static StageObject* create(PlayerToplevel* toplevel, DisplayList* displayList);

    // The running code's security context must be allowed to reach the stage owner's (the context
    // that made the stage); otherwise SecurityError 2070 with the caller's and the owner's URL.
    void checkOwner();
    // IllegalOperationError 2071: the stage does not implement the member.
    [[noreturn]] void throwNotImplemented();
    // The display list the stage belongs to (null until bound); binding also makes the platform
    // stage adapter for the player.
    DisplayList* stageDisplayList() const { return m_displayList; }
    void bindDisplayList(DisplayList* displayList);
    // The list went (its window closed): the stage answers as a stage of no display list.
    void unbindDisplayList() { m_displayList = nullptr; }
    PlatformStageAdapter* platformStage() const { return m_platformStage.get(); }
    // A new Vector.<String> of the names.
    mvmplus::BaseObject* newStringVector(const std::vector<std::string>& names);
    // The native window shown on this stage (null until a window's initialisation links them).
    WindowObject* nativeWindow() const;
    void setNativeWindow(WindowObject* window);
    // The area the soft keyboard covers: a rectangle of four zeros until the keyboard reports one.
    mvmplus::BaseObject* softKeyboardRect();
    void setSoftKeyboardRect(mvmplus::BaseObject* rectangle) { m_softKeyboardRect = rectangle; }
    // The Vector.<Object> of the window host's stage videos, one for each of its planes: made again
    // (the earlier stage videos released) when the number of planes differs from its length. The
    // player's view of this stage's display list keeps the list (the stage makes the objects for it
    // and keeps them alive); without such a view the stage keeps it alone.
    mvmplus::BaseObject* stageVideos();
    // The Vector.<Stage3D> of the stage's one 3-D layer (index 0), made with it on first use.
    mvmplus::BaseObject* stage3Ds();
    // The security contexts whose code called invalidate since the last render broadcast, each once.
    // Taking them empties the list; contexts the player no longer holds are left out.
    void addInvalidatingContext(SecurityContext* context);
    void takeInvalidatingContexts(std::vector<SecurityContext*>& out);

private:
    class StageVideoListMaker;
    // A new vector of that many new stage videos, kept as the stage's.
    mvmplus::TypedVectorObject* makeStageVideoVector(int32_t count);
    int32_t offeredStageVideoPlanes();

    DisplayList* m_displayList = nullptr;
    std::shared_ptr<StageVideoListMaker> m_stageVideoMaker;
    std::vector<SecurityContext*> m_invalidating;
    std::unique_ptr<PlatformStageAdapter> m_platformStage;
    tbgc::GCMember<mvmplus::BaseObject> m_softKeyboardRect;
    tbgc::GCMember<mvmplus::BaseObject> m_stageVideos;
    tbgc::GCMember<mvmplus::BaseObject> m_stage3Ds;
    tbgc::GCMember<mvmplus::BaseObject> m_nativeWindow;
};

// The class object of Stage: it keeps a platform stage adapter of its own for the static
// supportsOrientationChange, made on first use.
class StageClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
    ~StageClass() override;

    PlatformStageAdapter* platformStage();

    mvmplus::api::StageClassSlots m_slots {};

private:
    std::unique_ptr<PlatformStageAdapter> m_platformStage;
};

} // namespace tapestry
