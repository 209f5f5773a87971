#pragma once

#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxAnimationManager.h"
#include "generated/courseplayer/animation/Ids/qxTweenEvent.h"
#include "generated/courseplayer/animation/Slots/qxAnimationManager.h"
#include "generated/courseplayer/model/Ids/qdAnimationTween.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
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
    // A target a slide tween moves: at (0, 0), with a transform, and "name:no mask" in the journal
    // when its animation mask is removed.
    mvmplus::Atom slideTarget(const std::string& name)
    {
        mvmplus::Atom t = target(name);
        set(t, "RawXPos", num(0));
        set(t, "RawYPos", num(0));
        set(t, "transform", plainObject());
        set(t, "RemoveAnimationMask", function([this, name](const std::vector<mvmplus::Atom>&) {
            journal.push_back(name + ":no mask");
            return mvmplus::undefinedAtom;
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

    // A word of a new shape text, placed at (10, 5) inside its shape.
    mvmplus::Atom shapeWord()
    {
        mvmplus::Atom word
            = call(get(makeCourse(mvmplus::courseplayer::ClassNumber::qxShapeText), "VectorChars"), "AddWord");
        set(word, "OffsetX", num(10));
        set(word, "OffsetY", num(5));
        return word;
    }
    // The object a text animation places a piece of shape text for: its rotation centre (50, 20),
    // scale 1, no rotation or skew, 100 by 40, and `initAlpha` as its first alpha.
    mvmplus::Atom textPieceOwner(double initAlpha = 1)
    {
        mvmplus::Atom owner = plainObject();
        for (auto [name, value] : { std::pair { "RotateXPos", 50.0 }, { "RotateYPos", 20 }, { "InitXScale", 1 },
                 { "InitYScale", 1 }, { "InitRotation", 0 }, { "InitAlpha", initAlpha }, { "SkewX", 0 }, { "SkewY", 0 },
                 { "width", 100 }, { "height", 40 } })
            set(owner, name, num(value));
        return owner;
    }
    // A shape on a new slide whose text has two words, drawn, and its words.
    struct WordShape {
        mvmplus::Atom shape;
        mvmplus::Atom words[2];
    };
    WordShape wordShape()
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        mvmplus::Atom slide = slideBase("<slide id='s1' width='200' height='110'/>");
        mvmplus::Atom shape = makeCourse(N::qxVectorShape,
            { handler, slide,
                data(N::qdVectorShape,
                    "<vectorshape id='v' xscale='100' yscale='100' alpha='100' width='70' height='40'>"
                    "<data><vectordata><path>E</path></vectordata></data></vectorshape>"),
                slide });
        mvmplus::Atom chars = get(makeCourse(N::qxShapeText), "VectorChars");
        WordShape w { shape, { call(chars, "AddWord"), call(chars, "AddWord") } };
        call(shape, "Redraw");
        set(shape, "m_vecWordSprites", array({ w.words[0], w.words[1] }));
        return w;
    }
    // A tween entry that moves `piece` along the line from (0, 0) to (100, 0) from time 0 over 1000 ms.
    mvmplus::Atom lineTweenEntry(mvmplus::Atom piece)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        return makeCourse(N::qxTweenEvent,
            { piece,
                data(N::qdAnimationTween,
                    "<tween time='0' duration='1000'><position duration='1000' easing='linear' easingdir='easein'>"
                    "<path><s type='line'><anchora x='0' y='0'/><anchorb x='100' y='0'/></s></path></position>"
                    "</tween>") });
    }

    mvmplus::Atom manager = mvmplus::nullObjectAtom;
    std::vector<std::string> journal;

private:
};

} // namespace tapestry::test
