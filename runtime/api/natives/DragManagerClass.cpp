// The static natives of lumen.desktop::NativeDragManager on a device without drag and drop: nothing
// is supported or dragging, the drop action reads "none", and the two operations check their
// required arguments before doing nothing.

#include "runtime/api/natives/DragManagerClass.h"

#include "generated/api/ApiLibrary/NativeDragManager.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::native {

String* NativeDragManager_static_dropAction_get(tapestry::DragManagerClass* self)
{
    return self->core()->internConstantString("none");
}

void NativeDragManager_static_dropAction_set(tapestry::DragManagerClass*, String*) { }

void NativeDragManager_static_acceptDragDrop(tapestry::DragManagerClass* self, tapestry::InteractiveObject* target)
{
    if (!target)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "target");
}

bool NativeDragManager_static_isDragging_get(tapestry::DragManagerClass*) { return false; }

tapestry::InteractiveObject* NativeDragManager_static_dragInitiator_get(tapestry::DragManagerClass*) { return nullptr; }

void NativeDragManager_static_doDrag(tapestry::DragManagerClass* self, tapestry::InteractiveObject*,
    tapestry::ClipboardInstance* clipboard, tapestry::BitmapDataObject*, tapestry::PointObject*,
    generated::NativeDragOptionsObject*)
{
    if (!clipboard)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "clipboard");
}

bool NativeDragManager_static_isSupported_get(tapestry::DragManagerClass*) { return false; }

} // namespace mvmplus::api::native
