#pragma once

#include <cstdint>

namespace tapestry {

class DrawingCommandList;
class SObject;
struct SRECT;

// What the display node asks of its drawing-API command list, which the character renderer
// (runtime/display) owns and installs here: making one for a node (the node invalidated),
// destroying one, its bounds and its line-scale flags. Unset: nodes get no list.
struct DrawingCommandHooks {
    DrawingCommandList* (*create)(SObject* owner) = nullptr;
    void (*destroy)(DrawingCommandList* list) = nullptr;
    // withStrokes (or content before version 8): the bounds with strokes, else the edge bounds.
    void (*getBounds)(DrawingCommandList* list, const SObject* owner, bool withStrokes, SRECT& out) = nullptr;
    // Bit 0: some line style scales with the node; bit 1: some does not.
    int32_t (*lineScaleFlags)(const DrawingCommandList* list) = nullptr;

    static DrawingCommandHooks& get();
};

} // namespace tapestry
