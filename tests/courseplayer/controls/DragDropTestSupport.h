#pragma once

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/model/Ids/qdObjDragItem.h"
#include "generated/courseplayer/model/Ids/qdObjDropArea.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {

// A slide on a stage whose drag items and drop areas are made by the slide's own factory from
// element XML, shown and drawn; the pointer set in stage pixels and pressed, moved (one frame) and
// released as the player delivers it; the drag trigger events of every object made, in order.
class DragDropTest : public SlideTest {
protected:
    using Seen = std::vector<std::pair<mvmplus::Atom, std::string>>;
    using XY = std::pair<double, double>;

    DragDropTest()
    {
        s = slide("<slide id='s1' width='720' height='540'/>");
        set(s, "m_arrObjects", array({}));
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { s });
        keeper = eventKeeper();
    }
    // A new slide of the XML on the stage in place of the last; later objects are made on it.
    void freshSlide(const std::string& xmlText = "<slide id='s1' width='720' height='540'/>")
    {
        call(stageNode->toAtom(), "removeChild", { s });
        s = slide(xmlText);
        set(s, "m_arrObjects", array({}));
        call(stageNode->toAtom(), "addChild", { s });
    }
    ~DragDropTest() override
    {
        setStatic("MouseDown", mvmplus::falseAtom);
        setStatic("Dragging", mvmplus::falseAtom);
    }

    static std::string box(int x, int y, int w, int h)
    {
        return "tabenabled='true' xscale='100' yscale='100' alpha='100' xpos='" + std::to_string(x) + "' ypos='"
            + std::to_string(y) + "' width='" + std::to_string(w) + "' height='" + std::to_string(h) + "'";
    }
    static std::string content(const std::string& label)
    {
        return "<data><textdata type='vartext' alttext='" + label + "'><vartext>" + label
            + "</vartext></textdata></data>";
    }
    // An object of the slide made from `kind` ("dragitem" or "droparea") XML, shown and drawn.
    mvmplus::Atom make(const std::string& kind, const std::string& style, const std::string& id, const std::string& at,
        const std::string& extra = "", const std::string& inner = "")
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        mvmplus::Atom record = data(kind == "dragitem" ? N::qdObjDragItem : N::qdObjDropArea,
            "<" + kind + " id='" + id + "' style='" + style + "' " + at + " " + extra + ">" + content(id) + inner + "</"
                + kind + ">");
        mvmplus::Atom o = hold(call(s, "CreateObject", { record, s }));
        if (o == mvmplus::nullObjectAtom)
            return o;
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        call(o, "Redraw");
        for (const char* type :
            { "ondragstart", "ondragend", "ondragover", "ondragout", "ondragconnect", "ondragdisconnect" })
            call(o, "addEventListener", { stringAtom(type), get(keeper, "listener") });
        return o;
    }

    mvmplus::Atom stage() { return stageNode->toAtom(); }
    void pointer(double x, double y)
    {
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    void send(mvmplus::Atom target, const char* type)
    {
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::falseAtom }) });
    }
    void press(mvmplus::Atom o, XY at)
    {
        pointer(at.first, at.second);
        send(get(o, "ClickArea"), "mouseDown");
    }
    void moveTo(XY at)
    {
        pointer(at.first, at.second);
        send(stage(), "mouseMove");
        dispatch(stage(), "enterFrame");
    }
    void release() { send(stage(), "mouseUp"); }
    // The first move starts the drag where the item is; the next takes it along.
    void drag(mvmplus::Atom o, XY from, XY to)
    {
        press(o, from);
        moveTo(from);
        moveTo(to);
        release();
    }
    Seen seen()
    {
        Seen out;
        for (mvmplus::Atom e : kept(keeper))
            out.push_back({ get(e, "target"), text(get(e, "type")) });
        set(keeper, "events", array({}));
        return out;
    }
    XY xy(mvmplus::Atom o) { return { number(o, "x"), number(o, "y") }; }
    double selected(mvmplus::Atom o)
    {
        return number(call(o, "GetVariable", { stringAtom("_SelectedItem") }), "Value");
    }
    std::string property(mvmplus::Atom o, const char* name)
    {
        return text(call(o, "GetProperty", { stringAtom(name) }));
    }
    bool contains(mvmplus::Atom parent, mvmplus::Atom child)
    {
        return child != mvmplus::nullObjectAtom && get(child, "parent") == parent;
    }

    // The points of the moves (and lines) drawn into a display's graphics, in pixels.
    std::vector<XY> points(mvmplus::Atom display, bool movesOnly = false)
    {
        std::vector<XY> out;
        SObject* node = static_cast<GraphicsObject*>(mvmplus::atomObject(get(display, "graphics")))->node();
        DrawingCommandList* list = DrawingCommandList::of(node);
        for (const DrawingCommandList::Header* r = list ? list->first() : nullptr; r; r = list->next(r)) {
            if (r->type == DrawingCommandList::kMove || (!movesOnly && r->type == DrawingCommandList::kLine)) {
                const auto& p = DrawingCommandList::as<DrawingCommandList::PointRecord>(r);
                out.push_back({ p.x / 20.0, p.y / 20.0 });
            }
        }
        return out;
    }
    // The colours of a fill of the object's colour list.
    std::vector<double> colours(mvmplus::Atom o, const char* name)
    {
        mvmplus::Atom fill = get(get(o, "m_listColors"), name);
        std::vector<double> out;
        mvmplus::Atom list = get(fill, "Colors");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(list, "length")); ++i)
            out.push_back(mvmplus::atomToNumber(mvmplus::atomObject(list)->getUintProperty(i)));
        return out;
    }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    mvmplus::Atom s = mvmplus::nullObjectAtom;
    mvmplus::Atom keeper = mvmplus::nullObjectAtom;
};

} // namespace tapestry::test
