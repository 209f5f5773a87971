#pragma once

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/debug/Ids/qxDebugCheck.h"
#include "generated/courseplayer/debug/Ids/qxDebugText.h"
#include "generated/courseplayer/debug/Ids/qxObjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxObjectTree.h"
#include "generated/courseplayer/debug/Ids/qxProjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxVectorInspector.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <string>
#include <vector>

namespace tapestry::test {

// The debug panels over the slide fixture: text measured with the machine's installed faces (as
// the player's text device does), a stage to put panels on, events made and sent, and the engine
// objects a tree or a pane is shown.
class DebugPanelTest : public SlideTest {
protected:
    DebugPanelTest()
    {
        player.platformServices().deviceText = textDeviceMaker(false);
        stageNode = StageObject::create(toplevel, &displayList);
    }
    mvmplus::Atom stage() { return stageNode->toAtom(); }
    mvmplus::Atom fill(double colour)
    {
        return makeCourse(mvmplus::courseplayer::ClassNumber::qxFill, { num(colour) });
    }
    mvmplus::Atom debugText(const char* words)
    {
        mvmplus::Atom t = makeCourse(mvmplus::courseplayer::ClassNumber::qxDebugText);
        set(t, "Text", stringAtom(words));
        return t;
    }
    // A mouse event of `type` sent from the target (bubbling).
    void mouse(mvmplus::Atom target, const char* type)
    {
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::trueAtom }) });
    }
    // An engine object with an id under a parent (the fixture's handler or scene, or another one).
    mvmplus::Atom engineObject(mvmplus::Atom parent, const char* id)
    {
        return makeCourse(mvmplus::courseplayer::ClassNumber::qxObjectSprite,
            { handler, parent, mvmplus::nullObjectAtom, mvmplus::trueAtom, stringAtom(id) });
    }
    // A vector shape on a bare slide base, drawn from the command string.
    mvmplus::Atom vectorShape(const std::string& path)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        if (shapeBase == mvmplus::nullObjectAtom)
            shapeBase = slideBase("<slide id='s1' width='200' height='110'/>");
        mvmplus::Atom record = data(N::qdVectorShape,
            "<vectorshape id='v' xscale='100' yscale='100' alpha='100' width='70' height='40'><data><vectordata><path>"
                + path + "</path></vectordata></data></vectorshape>");
        return makeCourse(N::qxVectorShape, { handler, shapeBase, record, shapeBase });
    }
    std::vector<mvmplus::Atom> items(mvmplus::Atom list)
    {
        std::vector<mvmplus::Atom> out;
        for (uint32_t i = 0; i < length(list); ++i)
            out.push_back(item(list, i));
        return out;
    }
    double n(mvmplus::Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    mvmplus::Atom shapeBase = mvmplus::nullObjectAtom;
};

} // namespace tapestry::test
