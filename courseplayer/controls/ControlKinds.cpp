/*
 * Registers seven interactive controls with the slide engine's stage-object factory in a single
 * call. Each row ties an element name and the class of its data to the class or classes that can
 * be its stage object. It is called once, by the course's composition root, after the roles are
 * bound.
 */
#include "courseplayer/controls/ControlKinds.h"
#include "courseplayer/engine/slides/StageObjectKinds.h"
#include "generated/courseplayer/controls/Ids/qxSmoothDroplist.h"
#include "generated/courseplayer/controls/Ids/qxSmoothMatchDragItem.h"
#include "generated/courseplayer/controls/Ids/qxSmoothMatchDropArea.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceControl.h"
#include "generated/courseplayer/controls/Ids/qxSmoothTextInput.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWndButton.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWordDragItem.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWordDropArea.h"
#include "generated/courseplayer/model/Ids/qdObjButton.h"
#include "generated/courseplayer/model/Ids/qdObjDragItem.h"
#include "generated/courseplayer/model/Ids/qdObjDropArea.h"
#include "generated/courseplayer/model/Ids/qdObjDroplist.h"
#include "generated/courseplayer/model/Ids/qdObjScrollArea.h"
#include "generated/courseplayer/model/Ids/qdObjSequenceControl.h"
#include "generated/courseplayer/model/Ids/qdObjTextInput.h"

namespace tapestry::course {

void registerControlKinds()
{
    using tapestry::slides::KindContainer;
    namespace N = mvmplus::courseplayer::ClassNumber;
    // Rows with one class leave the key beside it empty. Drag items and drop areas have two
    // variants under the same keys, so the key `wordbank` belongs to qxSmoothWordDragItem in one
    // row and qxSmoothWordDropArea in the other; a new variant of the pair needs an entry in both.
    // The scroll area is the only row that sets `container`, with childrenFirst, and the others
    // keep the default.
    tapestry::slides::registerStageObjectKinds({
        { .name = u"button", .dataClass = N::qdObjButton, .classes = { { {}, N::qxSmoothWndButton } } },
        { .name = u"scrollarea",
            .dataClass = N::qdObjScrollArea,
            .container = KindContainer::childrenFirst,
            .classes = { { {}, N::qxSmoothScrollArea } } },
        { .name = u"droplist", .dataClass = N::qdObjDroplist, .classes = { { {}, N::qxSmoothDroplist } } },
        { .name = u"dragitem",
            .dataClass = N::qdObjDragItem,
            .classes = { { u"matching", N::qxSmoothMatchDragItem }, { u"wordbank", N::qxSmoothWordDragItem } } },
        { .name = u"droparea",
            .dataClass = N::qdObjDropArea,
            .classes = { { u"matching", N::qxSmoothMatchDropArea }, { u"wordbank", N::qxSmoothWordDropArea } } },
        { .name = u"sequencectrl",
            .dataClass = N::qdObjSequenceControl,
            .classes = { { {}, N::qxSmoothSequenceControl } } },
        { .name = u"textinput", .dataClass = N::qdObjTextInput, .classes = { { {}, N::qxSmoothTextInput } } },
    });
}

} // namespace tapestry::course
