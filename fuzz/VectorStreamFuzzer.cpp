// libFuzzer target: a course's vector command stream drawn into the recording display, and a stage
// object's resume string read back, as both arrive in downloaded course data and in stored resume
// data. Input layout: byte 0 picks the course data version (bits 0-1: 1, 2, 3.5 or 4), whether the
// drawing keeps a hot area (bit 2), whether a slide background and two pictures ("p1" loaded, "p2"
// not) are known (bit 3), and whether the text is read as resume data too (bit 4); the rest is the
// text, one byte a UTF-16 unit. Every input must end in a drawing (no crash, no read outside the
// stream, no hang, work and memory bounded by the stream's length) and in resume fields whose
// remainder is part of the text.
#include "courseplayer/engine/objects/StageObjectResume.h"
#include "courseplayer/vector/VectorInterpreter.h"
#include "tests/courseplayer/kit/RecordingGraphics.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

size_t callCount(const tapestry::test::RecordingDisplay& display)
{
    size_t calls = display.hotArea ? display.hotArea->calls.size() : 0;
    for (const auto& container : display.containers)
        for (const auto& layer : container.layers)
            calls += layer->fill.calls.size() + layer->border.calls.size();
    return calls;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static constexpr double kVersions[] = { 1, 2, 3.5, 4 };
    tapestry::vector::RedrawOptions options;
    options.version = kVersions[data[0] & 3];
    options.collectPositions = true;
    std::u16string text(data + 1, data + size);

    tapestry::test::RecordingDisplay display(data[0] & 4);
    if (data[0] & 8) {
        display.slideBackground = true;
        display.images[u"p1"] = { 40, 30, 80, 60, 80, 60 };
        display.images[u"p2"] = { 40, 30, 0, 0, 0, 0 };
    }
    tapestry::vector::VectorInterpreter interpreter;
    tapestry::vector::RedrawResult result = interpreter.redraw(text, display, options);
    check(result.positions.size() <= text.size() + 1);
    // Each letter makes a bounded number of calls for each character its parameters take.
    check(callCount(display) <= 64 * (text.size() + 1));
    // A second run of the same drawing rebuilds it from scratch.
    interpreter.redraw(text, display, options);

    if (data[0] & 16) {
        for (double version : { 2.0, 3.5, 4.0 }) {
            tapestry::objects::ResumeFields fields = tapestry::objects::readResumeFields(text, version);
            check(fields.rest.size() <= text.size());
            check(text.compare(text.size() - fields.rest.size(), fields.rest.size(), fields.rest) == 0);
            tapestry::objects::ResumeFields limited = tapestry::objects::readResumeFieldsLimited(text, version);
            check(limited.rest == fields.rest);
            tapestry::objects::AnimationBlock block = tapestry::objects::readAnimationBlock(fields.rest);
            check(block.rest.size() <= fields.rest.size());
        }
    }
    return 0;
}
