// The hand-written reading of the course's structure: the root sets the engine's data version before
// any child is read; a slide keeps its element and reads its contents (timeline, objects, audio,
// animations, presenter, layers, imported layers, linked slides) in ParseXMLElements, at once from
// data version 1.2 on and else when the slide engine first builds the slide; a layer reads its
// contents at once. The contents are read once: the flag is set before reading, so a failure is not
// retried, and a slide drops its element afterwards.

#include "courseplayer/kit/Members.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/model/ModelRoles.h"
#include "courseplayer/model/XmlReading.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdPresenterRef.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Ids/qdSlideBase.h"
#include "generated/courseplayer/model/Ids/qdStageObjectList.h"
#include "generated/courseplayer/model/Ids/qdTimeline.h"
#include "generated/courseplayer/model/Slots/qdContent.h"
#include "generated/courseplayer/model/Slots/qdSlide.h"
#include "generated/courseplayer/model/Slots/qdSlideBase.h"
#include "generated/courseplayer/model/qdSlide.h"
#include "generated/courseplayer/model/qdSlideBase.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::courseplayer::compiled {

namespace model = tapestry::model;

namespace {

// The engine's registry, whose data version belongs to a room above (by its public name).
Atom registryOf(MethodFrame* frame)
{
    return model::classOf(frame, tapestry::course::classFor(tapestry::course::ModelRole::Registry))->toAtom();
}

// A new X from the first child named `name` into `slot`; the slot keeps its value without one.
void readObject(MethodFrame* frame, BaseObject* self, void* slot, XMLObject* xml, const char* name, uint32_t number)
{
    if (XMLObject* child = model::firstChild(frame, xml, name))
        model::storeObject(self, slot, model::construct(frame, number, child));
}

qdSlideBaseInstanceSlots* slideBaseOf(MethodFrame* frame, BaseObject* self)
{
    return model::baseSlots<qdSlideBaseInstanceSlots>(frame, self, ClassNumber::qdSlideBase);
}

} // namespace

// The data version: ToNumber of "qxversion" (absent gives 0, text that is no number NaN).
void qdContent_stepDataVersion(MethodFrame* frame, BaseObject*, XMLObject* xml)
{
    double version = model::readNumber(model::attribute(frame, xml, "qxversion"));
    tapestry::kit::setAbove(frame->env(), registryOf(frame), "XMLVersion", numberAtom(frame->env()->core(), version));
}

void qdSlideBase_stepKeepElement(MethodFrame* frame, BaseObject* self, XMLObject* xml)
{
    model::storeObject(self, &slideBaseOf(frame, self)->m_xmlData, xml);
}

// The contents that slides and layers share, then the slide transitions, which replace the
// animations: one animation per "slidetransition" element, read from the element itself.
void qdSlideBase_ParseXMLElements(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    auto* slots = slideBaseOf(&frame, self);
    XMLObject* xml = slots->m_xmlData;
    if (slots->m_bElementsParsed || !xml)
        return;
    slots->m_bElementsParsed = true;
    readObject(&frame, self, &slots->timeline, xml, "timeline", ClassNumber::qdTimeline);
    readObject(&frame, self, &slots->objects, xml, "objects", ClassNumber::qdStageObjectList);
    model::callReader(
        &frame, self, Dispatch::qdSlideBase_ParseXMLAudiolib, model::childNodesOf(&frame, xml, "audiolib"));
    model::callReader(
        &frame, self, Dispatch::qdSlideBase_ParseXMLAnimations, model::childNodesOf(&frame, xml, "animations"));
    XMLListObject* transitions = model::childElements(&frame, xml, "slidetransition");
    if (BaseObject* list = model::readList(&frame, transitions, ClassNumber::qdAnimation))
        model::storeObject(self, &slots->animations, list);
}

// A slide transition names the animation shown: the "id" of the first one, empty without one.
void qdSlide_stepTransitionId(MethodFrame* frame, BaseObject* self, XMLObject* xml)
{
    if (XMLObject* transition = model::firstChild(frame, xml, "slidetransition")) {
        String* id = model::readText(frame, model::attribute(frame, transition, "id"));
        model::storeString(self, &model::instanceSlots<qdSlideInstanceSlots>(self, frame->env())->showanimationid, id);
    }
}

// From data version 1.2 on a slide reads its contents at once (NaN compares false: deferred).
void qdSlide_stepContentsAtCurrentVersion(MethodFrame* frame, BaseObject* self, XMLObject*)
{
    Atom version = tapestry::kit::getAbove(frame->env(), registryOf(frame), "XMLVersion");
    if (atomToNumber(version) >= 1.2)
        model::callMethod(frame, self, Dispatch::qdSlideBase_ParseXMLElements);
}

void qdSlide_ParseXMLElements(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    auto* base = slideBaseOf(&frame, self);
    if (base->m_bElementsParsed || !base->m_xmlData)
        return;
    model::callBaseMethod(&frame, self, Dispatch::qdSlideBase_ParseXMLElements);
    XMLObject* xml = base->m_xmlData;
    auto* slots = model::instanceSlots<qdSlideInstanceSlots>(self, env);
    readObject(&frame, self, &slots->presenterref, xml, "presenterref", ClassNumber::qdPresenterRef);
    model::callReader(
        &frame, self, Dispatch::qdSlide_ParseXMLSlidelayers, model::childNodesOf(&frame, xml, "slidelayers"));
    model::callReader(
        &frame, self, Dispatch::qdSlide_ParseXMLImportlayers, model::childNodesOf(&frame, xml, "importlayers"));
    model::callReader(&frame, self, Dispatch::qdSlide_ParseXMLSlideMapLinkedSlides,
        model::childNodesOf(&frame, xml, "SlideMapLinkedSlides"));
    model::storeObject(self, &base->m_xmlData, nullptr);
}

// A layer reads its contents at once, through the shared reading (not a slide's), whatever the
// data version; it keeps its element.
void qdSlideLayer_stepContents(MethodFrame* frame, BaseObject* self, XMLObject*)
{
    model::callBaseMethod(frame, self, Dispatch::qdSlideBase_ParseXMLElements);
}

} // namespace mvmplus::courseplayer::compiled
