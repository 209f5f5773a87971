#pragma once

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationManager.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxAnimationManager.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {

// Animations on virtual time: the global clock at `now`, animated objects that are plain script
// objects recording what an animation does to them ("name:x,y,sx,sy,r"), each handing its action
// animations to one manager, as a stage object hands them to its slide's manager.
class AnimationTest : public SlideTest {
protected:
    AnimationTest()
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        manager = makeCourse(N::qxAnimationManager);
        advance(0);
    }

    // A script function whose body is a C++ function of the call's arguments (without the receiver).
    using Body = std::function<mvmplus::Atom(const std::vector<mvmplus::Atom>&)>;
    mvmplus::Atom function(Body body)
    {
        return nativeFunction([body = std::move(body)](int32_t argc, mvmplus::Atom* argv) {
            return body(std::vector<mvmplus::Atom>(argv + 1, argv + 1 + argc));
        });
    }
    static std::string numberText(double v)
    {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    }
    // A plain object an animation can move: OffsetCenter is written to the journal, the action
    // animations go to the manager.
    mvmplus::Atom target(const std::string& name)
    {
        mvmplus::Atom t = plainObject();
        set(t, "alpha", num(1));
        set(t, "OffsetCenter", function([this, name](const std::vector<mvmplus::Atom>& a) {
            std::string line = name + ":";
            for (size_t i = 0; i < 5 && i < a.size(); ++i)
                line += (i ? "," : "") + numberText(mvmplus::atomToNumber(a[i]));
            journal.push_back(line);
            return mvmplus::undefinedAtom;
        }));
        set(t, "AddActionAnimation", function([this](const std::vector<mvmplus::Atom>& a) {
            return call(manager, "AddAnimation", { a.at(0) });
        }));
        set(t, "RemoveActionAnimation", function([this](const std::vector<mvmplus::Atom>& a) {
            return call(manager, "RemoveAnimation", { a.at(0) });
        }));
        return t;
    }
    mvmplus::Atom animation(mvmplus::Atom on, int duration = 1000, const char* effects = "fade")
    {
        mvmplus::Atom a = makeCourse(mvmplus::courseplayer::ClassNumber::qxAnimation, { on });
        set(a, "Duration", num(duration));
        call(a, "SetEffects", { stringAtom(effects) });
        return a;
    }
    // Every event of `type` on `source` adds "label:type" to the journal.
    void listen(mvmplus::Atom source, const char* type, const std::string& label)
    {
        call(source, "addEventListener",
            { stringAtom(type), function([this, label](const std::vector<mvmplus::Atom>& a) {
                 journal.push_back(label + ":" + text(get(a.at(0), "type")));
                 return mvmplus::undefinedAtom;
             }) });
    }
    std::vector<std::string> drain()
    {
        std::vector<std::string> out;
        out.swap(journal);
        return out;
    }
    uint32_t managed()
    {
        mvmplus::ArrayObject* list = managerList();
        return list ? list->getLength() : 0;
    }
    mvmplus::ArrayObject* managerList()
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        return fieldsOf<mvmplus::courseplayer::qxAnimationManagerInstanceSlots>(manager, N::qxAnimationManager)
            ->m_vectAnimations;
    }
    void setVersion(double version) { setStatic("XMLVersion", num(version)); }

    mvmplus::Atom manager = mvmplus::nullObjectAtom;
    std::vector<std::string> journal;

private:
};

} // namespace tapestry::test
