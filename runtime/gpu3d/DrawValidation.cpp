/*
 * Decides whether a recorded clear or draw may run, by testing its state in a fixed order and
 * stopping at the first failure. validateDraw leads: targets first, then, for draws only, clears,
 * program, indices, outputs, textures, samplers, vertex streams and scissor. The order matters,
 * since later steps dereference pointers that earlier ones have proved non-null and rely on marks
 * set before. Validation is not read-only: it can rewrite a sampler word in the state and uses
 * firstSampler on textures as scratch space. Readback reuses the target and clear checks on the
 * state being recorded.
 */
#include "runtime/gpu3d/Context3DState.h"

#include <string>

// Draw-time validation: a clear or draw is checked against its program, buffers, textures and targets.
// Without an error context a failure answers false; with one the first failure raises its error.

namespace tapestry {

namespace {

// Answers false whether or not an error is raised, so a check can end with a single return
// statement.
bool fail(Context3DErrorContext* errors, int32_t id, std::vector<std::string> arguments = {}, bool range = false)
{
    if (errors)
        errors->raise(id, range, arguments);
    return false;
}

std::string text(int64_t value) { return std::to_string(value); }

// Gives the bytes one stream element takes, for the bounds check on vertex streams. An unlisted
// format counts as 0, which leaves only the offset to be checked.
int32_t formatBytes(int32_t format)
{
    switch (format) {
    case 16:
        return 4;
    case 32:
        return 8;
    case 48:
        return 12;
    case 64:
        return 16;
    case 65:
        return 4;
    default:
        return 0;
    }
}

} // namespace

bool Context3DState::samplerIsPlain(const uint32_t* words)
{
    return sampler3d::mip(words) == 0 && sampler3d::bias(words) == 0 && sampler3d::dimension(words) != 1;
}

// Works in two passes: the first checks each target alone and against slot 0, the second looks for
// duplicates. The back buffer needs a size even when the draw goes to a texture.
bool Context3DState::validateTargets(const DrawState& state, Context3DErrorContext* errors)
{
    if (state.backBuffer.width == 0 || state.backBuffer.height == 0)
        return fail(errors, 3698);
    const RenderTargetSlot& first = state.renderTargets[0];
    for (int32_t slot = 0; slot < 4; ++slot) {
        const RenderTargetSlot& record = state.renderTargets[slot];
        if (!record.texture)
            continue;
        if (!textureFormatInfo(record.texture->requestedFormat()).renderTarget)
            return fail(errors, 3746);
        // Slot 0 is the reference for the others, so the rules for multiple targets below start at
        // slot 1.
        if (slot == 0)
            continue;
        if (m_profile < kStandardConstrained)
            return fail(
                errors, m_codeContext.contentVersion < 30 ? kError3DMultipleTargetsOld : kError3DMultipleTargets);
        // Slot 0 must be filled before first.texture is dereferenced in the comparison below. A
        // gap is accepted elsewhere: slots 0 and 2 may be set with slot 1 empty.
        if (!first.texture)
            return fail(errors, kError3DTargetSlotZeroEmpty);
        if (record.width != first.width || record.height != first.height
            || record.depthAndStencil != first.depthAndStencil || record.antiAlias != first.antiAlias
            || record.scaleX != first.scaleX || record.scaleY != first.scaleY
            || textureFormatInfo(record.texture->requestedFormat()).bytesPerBlock
                != textureFormatInfo(first.texture->requestedFormat()).bytesPerBlock
            || record.texture->optimizeForRenderToTexture() != first.texture->optimizeForRenderToTexture())
            return fail(errors, kError3DTargetsDiffer);
    }
    for (int32_t slot = 0; slot < 4; ++slot) {
        const RenderTargetSlot& record = state.renderTargets[slot];
        if (!record.texture)
            continue;
        // Each pair is compared once, slot 0 with 1 to 3, then 1 with 2 and 3. Only the same
        // texture with the same surface selector clashes, so two different surfaces of one texture
        // may be bound together.
        for (int32_t later = slot + 1; later < 4; ++later)
            if (state.renderTargets[later].texture == record.texture
                && state.renderTargets[later].surfaceSelector == record.surfaceSelector)
                return fail(errors, kError3DTargetTwice);
    }
    return true;
}

bool Context3DState::validateClears(const DrawState& state, Context3DErrorContext* errors)
{
    const RenderTargetSlot& first = state.renderTargets[0];
    if (!first.texture) {
        // Collects the bits that must have been cleared. With depth and stencil on, all three are
        // needed, so a clear of colour alone still raises 3692.
        uint8_t needed = DrawState::kColour;
        if (state.backBuffer.depthAndStencil)
            needed |= DrawState::kDepth | DrawState::kStencil;
        if ((m_backBufferCleared & needed) != needed)
            return fail(errors, 3692);
        return true;
    }
    // With this switch on, each bound texture answers for itself: it passes if it was cleared or
    // is already complete. Otherwise one shared mask is used, and profiles below
    // kStandardConstrained are not checked at all.
    if (m_switches[kRenderToTextureClear]) {
        for (const RenderTargetSlot& record : state.renderTargets)
            if (record.texture && !record.texture->cleared && !record.texture->isComplete(true))
                return fail(errors, 3777);
        return true;
    }
    if (m_profile >= kStandardConstrained) {
        uint8_t needed = DrawState::kColour;
        if (first.depthAndStencil)
            needed |= DrawState::kDepth | DrawState::kStencil;
        if ((m_renderTargetCleared & needed) != needed)
            return fail(errors, 3692);
    }
    return true;
}

bool Context3DState::validateSampler(
    int32_t slot, const uint32_t* words, TextureResource* texture, Context3DErrorContext* errors)
{
    // A slot the program does not declare (its register type cleared by setProgram) passes.
    if (sampler3d::registerType(words) == 0)
        return true;
    // The program declares this sampler, so an empty slot is an error here, as is a texture of
    // another context or one no longer valid.
    if (!texture || texture->context() != this || !texture->isValid())
        return fail(errors, 3663, { text(slot) });
    const bool twoD = sampler3d::dimension(words) == 0;
    const bool clamp = sampler3d::wrap(words) == 0;
    const bool plainMip = sampler3d::mip(words) == 0 && sampler3d::bias(words) == 0;
    switch (texture->kind()) {
    case GpuResource::kTexture:
        if (!twoD)
            return fail(errors, 3754);
        break;
    case GpuResource::kCubeTexture:
        if (sampler3d::dimension(words) != 1)
            return fail(errors, 3754);
        if (!clamp)
            return fail(errors, 3753);
        break;
    case GpuResource::kRectangleTexture:
        if (!twoD)
            return fail(errors, 3754);
        if (!plainMip)
            return fail(errors, 3755);
        if (!clamp)
            return fail(errors, 3753);
        break;
    case GpuResource::kVideoTexture:
        if (!twoD)
            return fail(errors, 3754);
        if (!plainMip)
            return fail(errors, 3778);
        if (!clamp)
            return fail(errors, 3753);
        break;
    default:
        return false;
    }
    // Compares the format the program reads with the one the texture was made with. Unless the
    // kFormatError switch is on, a mismatch answers false without raising, and validateDraw
    // reports it as 3606.
    if (m_switches[kStrictSamplerFormat]
        && sampler3d::readFormat(words)
            != static_cast<uint32_t>(textureFormatInfo(texture->requestedFormat()).secondCode)) {
        if (m_switches[kFormatError] && errors)
            return fail(errors, kError3DSamplerFormatStrict);
        return false;
    }
    return true;
}

bool Context3DState::validateForReadback(Context3DErrorContext* errors)
{
    drain();
    return validateTargets(*m_recording, errors) && validateClears(*m_recording, errors);
}

bool Context3DState::validateDraw(DrawState& state, Context3DErrorContext* errors)
{
    // 1-2. Targets.
    if (!validateTargets(state, errors))
        return false;
    // 3. A clear needs nothing more.
    if (state.kind != DrawState::kDraw)
        return state.kind == DrawState::kClear;
    // 4. Buffers cleared this frame.
    if (!validateClears(state, errors))
        return false;
    // 5-9. Program and index buffer.
    ProgramResource* program = state.program;
    if (!program || program->context() != this || !program->isValid())
        return fail(errors, 3600);
    IndexBufferBase* indices = state.indexBuffer;
    if (!indices || indices->context() != this || !indices->isValid())
        return fail(errors, 3601);
    // 16777215 is 2^24 - 1. Negative values pass this test and are caught by the range check
    // below.
    if (state.numTriangles > 16777215 || state.firstIndex > 16777215)
        return fail(errors, 3602, { text(state.numTriangles), text(state.firstIndex) });
    // One index that was never uploaded refuses the draw, even if the draw would not reach it.
    if (!indices->unwritten().empty())
        return fail(errors, 3601);
    // Computed in 64 bits because negative counts have not been refused yet and tripling one could
    // overflow. With firstIndex 6 and 10 triangles, last is 36: a buffer of 36 indices passes and
    // one of 35 raises 3603.
    const int64_t last = static_cast<int64_t>(state.firstIndex) + 3 * static_cast<int64_t>(state.numTriangles);
    if (last > indices->numIndices() || state.firstIndex < 0 || state.numTriangles < 0)
        return fail(
            errors, 3603, { text(state.numTriangles), text(state.firstIndex), text(indices->numIndices()) }, true);
    // 10. Render targets against the fragment program's outputs.
    for (int32_t slot = 0; slot < 4; ++slot) {
        const RenderTargetSlot& record = state.renderTargets[slot];
        const bool written = program->fragment.outputMasks[slot] != 0;
        if (!record.texture) {
            // An empty slot 0 means the back buffer is the target, so only slots 1 to 3 need a
            // texture when the program writes to them.
            if (slot > 0 && written)
                return fail(errors, 3774);
            continue;
        }
        if (record.texture->isStreaming())
            return fail(errors, 3712);
        if (!written)
            return fail(errors, 3774);
        // A texture may not be drawn to and sampled in the same draw.
        for (int32_t sampler = 0; sampler < 16; ++sampler)
            if (state.textures[sampler] == record.texture)
                return fail(errors, 3604, { text(sampler) });
    }
    // 11. Depth output.
    if (program->fragment.depthOutputMask) {
        const bool depth = state.renderTargets[0].texture ? state.renderTargets[0].depthAndStencil != 0
                                                          : state.backBuffer.depthAndStencil != 0;
        if (!depth)
            return fail(errors, 3776);
    }
    // 12. Bound textures.
    for (int32_t sampler = 0; sampler < 16; ++sampler) {
        TextureResource* texture = state.textures[sampler];
        if (!texture)
            continue;
        if (texture->context() != this || !texture->isValid())
            return fail(errors, 3605, { text(sampler) });
        // Catches a texture the program has no sampler for; the opposite case, a declared sampler
        // without a texture, is left to validateSampler.
        if (!program->fragment.declaresSampler(sampler))
            return fail(errors, 3697, { text(sampler) });
    }
    // 13. Samplers against their textures.
    for (int32_t sampler = 0; sampler < 16; ++sampler) {
        uint32_t* words = state.samplers[sampler];
        TextureResource* texture = state.textures[sampler];
        // validateSampler can answer false without raising anything, and 3606 covers those cases.
        if (!validateSampler(sampler, words, texture, errors))
            return fail(errors, 3606, { text(sampler) });
        if (!texture)
            continue;
        const bool plain = samplerIsPlain(words);
        if (texture->isStreaming() && sampler3d::mip(words) == 0 && !texture->isComplete(true))
            return fail(errors, kError3DStreamingBaseMissing, { text(sampler) });
        if (!texture->isComplete(plain))
            return fail(errors, kError3DTextureIncomplete, { text(sampler) });
        const uint32_t filter = sampler3d::filter(words);
        // Keeps the low 28 bits and sets the top four to 1, so 0x3ABCDEF0 becomes 0x1ABCDEF0. This
        // changes the draw's own state, and the comparison in step 14 sees the rewritten word.
        if (filter >= 2 && filter <= 5 && sampler3d::mip(words) == 0)
            words[1] = (words[1] & 0x0FFFFFFFu) | (1u << 28);
        // Resets the mark on every bound texture before step 14 reads it. Doing both in one loop
        // would wipe the mark when a texture turns up on its second sampler.
        texture->firstSampler = -1;
    }
    // 14. One texture on several samplers needs the same sampler properties.
    for (int32_t sampler = 0; sampler < 16; ++sampler) {
        TextureResource* texture = state.textures[sampler];
        if (!texture)
            continue;
        // For a texture on samplers 2 and 5, slot 2 leaves its number here and slot 5 is then
        // compared with it. A difference raises 3695 with 5 and 2.
        if (texture->firstSampler < 0) {
            texture->firstSampler = sampler;
            continue;
        }
        const uint32_t* first = state.samplers[texture->firstSampler];
        const uint32_t* words = state.samplers[sampler];
        // The second word must match in full, but only the top byte of the first; its low 24 bits
        // may differ.
        if (words[1] != first[1] || (words[0] >> 24) != (first[0] >> 24))
            return fail(errors, 3695, { text(sampler), text(texture->firstSampler) });
    }
    // 15. Vertex streams.
    for (int32_t index = 0; index < 16; ++index) {
        const VertexStream& stream = state.streams[index];
        const bool set = stream.buffer != nullptr;
        const bool read = program->vertex.attributeMasks[index] != 0;
        // Streams and program must agree both ways: a stream the program does not read is as much
        // an error as an attribute without a stream.
        if (set && !read)
            return fail(errors, 3607, { text(index) });
        if (!set && read)
            return fail(errors, 3611, { text(index) });
        if (!set)
            continue;
        VertexBufferBase* buffer = stream.buffer;
        if (buffer->context() != this || !buffer->isValid())
            return fail(errors, 3608, { text(index) });
        // A per-vertex stream must reach the highest index tracked for the index buffer, whichever
        // part is drawn: a maximum of 99 needs 100 vertices. An instanced one must cover the
        // instances: 10 elements at 3 instances each serve up to 30.
        if (buffer->instancesPerElement() == 0) {
            if (buffer->numVertices() <= indices->maxIndex())
                return fail(errors, 3609, { text(index) }, true);
        } else if (static_cast<int64_t>(buffer->numVertices()) * buffer->instancesPerElement() < state.numInstances) {
            return fail(errors, 3785, { text(index) });
        }
        if (!buffer->unwritten().empty())
            return fail(errors, 3608, { text(index) });
        // The element must end inside the vertex. Format 48 takes 12 bytes, so at offset 8 it ends
        // at 20 and needs at least 5 words per vertex.
        if (stream.byteOffset < 0
            || static_cast<int64_t>(stream.byteOffset) + formatBytes(stream.format)
                > static_cast<int64_t>(buffer->data32PerVertex()) * 4)
            return fail(errors, 3610, { text(index) }, true);
    }
    // 16. Scissor.
    if (state.scissorWidth > 0 && state.scissorHeight > 0) {
        const int64_t x = state.scissorX, y = state.scissorY;
        if (!(x + state.scissorWidth > 0 && x < state.target.width && y + state.scissorHeight > 0
                && y < state.target.height))
            return fail(errors, 3706);
    }
    return true;
}

} // namespace tapestry
