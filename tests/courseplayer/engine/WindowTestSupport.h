#pragma once

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/model/Ids/qdWindow.h"
#include "runtime/vm/builtins/FunctionObject.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {

// A function a script can call: the body runs (argv[0] is the receiver).
class WindowTestFunction final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    mvmplus::Atom call(int32_t argc, mvmplus::Atom* argv) override
    {
        return body ? body(argc, argv) : mvmplus::undefinedAtom;
    }
    std::function<mvmplus::Atom(int32_t, mvmplus::Atom*)> body;
};

// Visual windows for the engine's windows: plain objects that answer the frame's window interface
// with fixed values and write every call into `calls` as "<window>.<member>"; the close listener a
// window puts on its visual window is kept as the visual window's "closeListener".
template <class Base> class WithVisualWindows : public Base {
protected:
    mvmplus::Atom function(std::function<mvmplus::Atom(int32_t, mvmplus::Atom*)> body)
    {
        mvmplus::VTable* vtable = this->toplevel->functionClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(WindowTestFunction), vtable->traits()->totalSize());
        auto* made = ::new (mvmplus::BaseObject::allocate(this->core->gc(), size)) WindowTestFunction(vtable, nullptr);
        made->body = std::move(body);
        return this->hold(made->toAtom());
    }
    mvmplus::Atom rectangle(double w, double h)
    {
        return this->hold(this->construct(
            mvmplus::api::ClassNumber::Rectangle, { this->num(0), this->num(0), this->num(w), this->num(h) }));
    }
    // A visual window named `name` with a slide area of w x h, fitting slides when `fit`.
    mvmplus::Atom visualWindow(const std::string& name, double w = 1024, double h = 768, bool fit = false,
        mvmplus::Atom slideContainer = mvmplus::nullObjectAtom)
    {
        mvmplus::Atom visual = this->plainObject();
        mvmplus::Atom area = rectangle(w, h);
        mvmplus::Atom display = this->plainSprite();
        mvmplus::Atom container = mvmplus::atomIsObject(slideContainer) && !mvmplus::atomIsNull(slideContainer)
            ? slideContainer
            : this->plainSprite();
        auto answer = [&](const char* member, mvmplus::Atom value) {
            std::string called = name + "." + member;
            this->set(visual, member, function([this, called, value](int32_t, mvmplus::Atom*) {
                calls.push_back(called);
                return value;
            }));
        };
        answer("GetSlideRect", area);
        answer("GetDisplayObject", display);
        answer("GetSlideContainer", container);
        for (const char* member : { "SetTitle", "SetControlLayout", "EnableWindowControl", "SetControlVisible",
                 "SetWindowTimeline", "removeEventListener" })
            answer(member, mvmplus::undefinedAtom);
        this->set(visual, "addEventListener", function([this, visual](int32_t argc, mvmplus::Atom* argv) {
            if (argc >= 2)
                this->set(visual, "closeListener", argv[2]);
            return mvmplus::undefinedAtom;
        }));
        this->set(visual, "ScaleToFit", mvmplus::booleanAtom(fit));
        this->set(visual, "SlideScale", this->num(1));
        this->set(visual, "ShadeAlpha", this->num(50));
        for (const char* member : { "x", "y" })
            this->set(visual, member, this->num(0));
        this->set(visual, "width", this->num(w));
        this->set(visual, "height", this->num(h));
        return visual;
    }
    // A pop-up window's definition.
    mvmplus::Atom windowData(const std::string& id, int width = 400, int height = 300)
    {
        mvmplus::Atom data = this->make(mvmplus::courseplayer::ClassNumber::qdWindow);
        this->set(data, "id", this->stringAtom(id.c_str()));
        this->set(data, "linkid", this->stringAtom(("link_" + id).c_str()));
        this->set(data, "width", this->num(width));
        this->set(data, "height", this->num(height));
        this->set(data, "align", this->stringAtom("center"));
        return data;
    }
    // An engine window over a visual window with a w x h slide area, as slides are shown in.
    mvmplus::Atom slideWindow(double w, double h, bool fit = false, mvmplus::Atom container = mvmplus::nullObjectAtom,
        const std::string& id = "area")
    {
        return this->makeCourse(mvmplus::courseplayer::ClassNumber::qxWindow,
            { this->handler, visualWindow(id, w, h, fit, container), windowData(id),
                mvmplus::intAtom(this->core.get(), id == "_frame" ? 0 : 1), mvmplus::falseAtom });
    }

    std::vector<std::string> calls;
};

} // namespace tapestry::test
