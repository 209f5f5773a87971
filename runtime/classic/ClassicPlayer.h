#pragma once

namespace tbgc {
class GC;
}

namespace tapestry {

class ScriptObject;

// What the older model's value operations ask of the player they run for: its collector and the
// security decision whether the script running now may reach an object.
class ClassicPlayer {
public:
    virtual ~ClassicPlayer() = default;
    virtual tbgc::GC* collector() = 0;
    virtual bool canScriptAccess(const ScriptObject* object) = 0;
};

} // namespace tapestry
