#pragma once

// The check that a target's per-process set-up is shared safely: with TAPESTRY_FUZZ_DIGEST set in
// the environment, a target folds what one input checks and produces (the state it starts from,
// the course's trace lines, the drawings it makes) into a digest and writes it to the standard
// error as one line, "digest <hex>", per input. A corpus run in one process must then give each
// input the line that a run of that input alone gives (scripts/fuzz-digest compares them). A target
// that keeps objects between inputs adds the state they start from (addState) as a second digest on
// the line, "digest <hex> state <hex>", apart from what the input does.
#include "courseplayer/triggers/DebugTrace.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/SObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Traits.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tapestry::fuzz {

class InputDigest {
public:
    // Whether the environment asks for digests (read once).
    static bool wanted()
    {
        static const bool on = std::getenv("TAPESTRY_FUZZ_DIGEST") != nullptr;
        return on;
    }

    // Whether the environment asks for every item as well (TAPESTRY_FUZZ_DIGEST=dump), one line each,
    // to find where two runs part.
    static bool dumped()
    {
        static const bool on = wanted() && std::string_view(std::getenv("TAPESTRY_FUZZ_DIGEST")) == "dump";
        return on;
    }

    // Starts one input's digest; while it lasts, the course's trace lines go into it.
    InputDigest()
    {
        if (wanted())
            m_previous = course::setTraceSink([this](const std::string& line) { add("trace:" + line); });
    }
    ~InputDigest()
    {
        if (!wanted())
            return;
        course::setTraceSink(std::move(m_previous));
        if (m_hasState)
            std::fprintf(stderr, "digest %016llx state %016llx\n", static_cast<unsigned long long>(m_hash),
                static_cast<unsigned long long>(m_state));
        else
            std::fprintf(stderr, "digest %016llx\n", static_cast<unsigned long long>(m_hash));
    }
    InputDigest(const InputDigest&) = delete;
    InputDigest& operator=(const InputDigest&) = delete;

    void add(std::string_view bytes)
    {
        if (dumped())
            std::fprintf(
                stderr, "digest item %s %.*s\n", m_where.c_str(), static_cast<int>(bytes.size()), bytes.data());
        uint64_t& hash = m_inState ? m_state : m_hash;
        for (unsigned char c : bytes)
            hash = (hash ^ c) * 1099511628211ull;
        hash = (hash ^ 0xFF) * 1099511628211ull;
    }
    void add(int64_t value) { add(std::to_string(value)); }

    // A script value as its text ("null", "undefined", a number's or a string's text).
    void addValue(mvmplus::MvmCore* core, mvmplus::Atom value)
    {
        if (!wanted())
            return;
        if (mvmplus::atomIsNullOrUndefined(value) || mvmplus::atomIsObject(value)) {
            add(mvmplus::atomIsObject(value) && !mvmplus::atomIsNullOrUndefined(value) ? "object" : "nothing");
            return;
        }
        add(mvmplus::utf8Text(mvmplus::atomToString(core, value)));
    }

    // The display tree under a display object: each node's child count and drawing (its record
    // count and bounds), in tree order.
    void addDrawing(mvmplus::Atom displayObject)
    {
        if (!wanted() || !mvmplus::atomIsObject(displayObject) || mvmplus::atomIsNullOrUndefined(displayObject))
            return;
        addNode(static_cast<DisplayObject*>(mvmplus::atomObject(displayObject))->node(), 0);
    }

    // The state of the objects that `root` reaches, for a target that keeps objects between inputs:
    // every slot of each script object met (primitive values as text, objects by the order in which
    // the walk first met them), the elements of arrays, the enumerable dynamic properties of other
    // objects, the size of a dispatcher's listener tables, and for display objects their nodes' places,
    // matrices, flags and drawings and the script objects of their children, `depth` objects deep.
    // The objects of `outside` (those the whole process shares) stand for themselves unwalked, as do
    // functions and classes.
    void addState(mvmplus::MvmCore* core, mvmplus::Atom root, std::initializer_list<mvmplus::Atom> outside, int depth)
    {
        if (!wanted())
            return;
        State state;
        state.core = core;
        m_hasState = m_inState = true;
        for (mvmplus::Atom atom : outside) {
            if (mvmplus::atomIsObject(atom) && !mvmplus::atomIsNullOrUndefined(atom))
                state.seen.emplace(mvmplus::atomObject(atom), -1 - static_cast<int64_t>(state.seen.size()));
        }
        addStateOf(state, root, depth);
        m_inState = false;
    }

private:
    struct State {
        mvmplus::MvmCore* core = nullptr;
        std::unordered_map<const void*, int64_t> seen;
        int64_t next = 0;
    };

    void addStateOf(State& state, mvmplus::Atom value, int depth)
    {
        if (!mvmplus::atomIsObject(value) || mvmplus::atomIsNullOrUndefined(value)) {
            add(mvmplus::atomIsNullOrUndefined(value) ? (value == mvmplus::nullObjectAtom ? "null" : "undefined")
                                                      : "value");
            if (!mvmplus::atomIsNullOrUndefined(value))
                add(mvmplus::utf8Text(mvmplus::atomToString(state.core, value)));
            return;
        }
        addObjectState(state, mvmplus::atomObject(value), depth);
    }

    static std::string shallow(State& state, mvmplus::Atom value)
    {
        if (mvmplus::atomIsNullOrUndefined(value))
            return value == mvmplus::nullObjectAtom ? "null" : "undefined";
        if (!mvmplus::atomIsObject(value))
            return mvmplus::utf8Text(mvmplus::atomToString(state.core, value));
        mvmplus::Traits* traits = mvmplus::atomObject(value)->traits();
        return "object " + (traits && traits->name() ? mvmplus::utf8Text(traits->name()) : std::string("?"));
    }

    void addObjectState(State& state, mvmplus::BaseObject* object, int depth)
    {
        auto [place, first] = state.seen.emplace(object, state.next);
        if (first)
            ++state.next;
        add("object");
        add(place->second);
        if (!first || depth <= 0 || object->asClassClosure() || object->functionMethodEnv()
            || object->asMethodClosure())
            return;
        mvmplus::Traits* traits = object->traits();
        if (traits && traits->name())
            add(mvmplus::utf8Text(traits->name()));
        mvmplus::TraitsBindings* bindings = traits ? traits->getTraitsBindings() : nullptr;
        uint32_t slots = bindings ? bindings->slotCount() : 0;
        add(int64_t { slots });
        std::string name = traits && traits->name() ? mvmplus::utf8Text(traits->name()) : "?";
        std::string where = m_where;
        for (uint32_t i = 0; i < slots; ++i) {
            if (dumped())
                m_where = where + "/" + name + "#" + std::to_string(place->second) + "." + std::to_string(i);
            addStateOf(state, object->getSlotAtom(i), depth - 1);
        }
        if (dumped())
            m_where = where + "/" + name + "#" + std::to_string(place->second);
        if (auto* array = dynamic_cast<mvmplus::ArrayObject*>(object)) {
            uint32_t length = array->getLength();
            add(int64_t { length });
            for (uint32_t i = 0; i < std::min(length, 256u); ++i)
                addStateOf(state, array->getUintProperty(i), depth - 1);
        } else if (object->hasDynamicTable()) {
            // As a set: a table keyed by objects enumerates in the order of their addresses. Each
            // entry stands for itself only (a primitive's text, an object's class).
            std::vector<std::string> entries;
            for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index))
                entries.push_back(
                    shallow(state, object->nextName(index)) + "=" + shallow(state, object->nextValue(index)));
            std::sort(entries.begin(), entries.end());
            add(static_cast<int64_t>(entries.size()));
            for (const std::string& entry : entries)
                add(entry);
        }
        // A dispatcher's listeners, by the size of its tables.
        if (auto* dispatcher = dynamic_cast<EventDispatcherObject*>(object))
            add(static_cast<int64_t>(dispatcher->bytesUsed() - dispatcher->BaseObject::bytesUsed()));
        if (auto* display = dynamic_cast<DisplayObject*>(object)) {
            SObject* node = display->node();
            if (!node)
                return;
            add(node->depth());
            // Without the marks that only ask for work to be done again (a redraw by a render pass, which
            // no input runs, and a rebuild of the child array): set or not, the answers are the same.
            add(int64_t {
                node->flags() & ~(SObject::kNeedsRedraw | SObject::kChildNeedsRedraw | SObject::kChildArrayStale) });
            const MATRIX& m = node->matrix();
            for (double entry : { m.getA(), m.getB(), m.getC(), m.getD() })
                add(std::to_string(entry));
            add(m.tx);
            add(m.ty);
            addNode(node, 63);
            int64_t index = 0;
            for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
                if (dumped())
                    m_where
                        = where + "/" + name + "#" + std::to_string(place->second) + ".child" + std::to_string(index++);
                auto* script = dynamic_cast<mvmplus::BaseObject*>(child->getScriptObject());
                if (script)
                    addObjectState(state, script, depth - 1);
                else
                    add("no script object");
            }
        }
        if (dumped())
            m_where = where;
    }

    void addNode(SObject* node, int depth)
    {
        if (!node || depth > 64)
            return;
        int64_t children = 0;
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            ++children;
        add(children);
        if (const DrawingCommandList* drawing = DrawingCommandList::of(node)) {
            add(drawing->count());
            for (const SRECT& r : { drawing->edgeBounds(), drawing->strokeBounds() }) {
                add(r.xmin);
                add(r.ymin);
                add(r.xmax);
                add(r.ymax);
            }
        } else {
            add("no drawing");
        }
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            addNode(child, depth + 1);
    }

    uint64_t m_hash = 14695981039346656037ull;
    // The digest of the state (addState), kept apart: a target that keeps objects between inputs
    // can then be compared, input by input, with a build of it that makes them for each input.
    uint64_t m_state = 14695981039346656037ull;
    bool m_hasState = false;
    bool m_inState = false;
    course::TraceSink m_previous;
    std::string m_where;
};

} // namespace tapestry::fuzz
