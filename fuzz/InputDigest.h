#pragma once

// The check that a target's per-process set-up is shared safely: with TAPESTRY_FUZZ_DIGEST set in
// the environment, a target folds what one input checks and produces (the state it starts from,
// the course's trace lines, the drawings it makes) into a digest and writes it to the standard
// error as one line, "digest <hex>", per input. A corpus run in one process must then give each
// input the line that a run of that input alone gives (scripts/fuzz-digest compares them).
#include "courseplayer/triggers/DebugTrace.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/SObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tapestry::fuzz {

class InputDigest {
public:
    // Whether the environment asks for digests (read once).
    static bool wanted()
    {
        static const bool on = std::getenv("TAPESTRY_FUZZ_DIGEST") != nullptr;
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
        std::fprintf(stderr, "digest %016llx\n", static_cast<unsigned long long>(m_hash));
    }
    InputDigest(const InputDigest&) = delete;
    InputDigest& operator=(const InputDigest&) = delete;

    void add(std::string_view bytes)
    {
        for (unsigned char c : bytes)
            m_hash = (m_hash ^ c) * 1099511628211ull;
        m_hash = (m_hash ^ 0xFF) * 1099511628211ull;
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

private:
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
    course::TraceSink m_previous;
};

} // namespace tapestry::fuzz
