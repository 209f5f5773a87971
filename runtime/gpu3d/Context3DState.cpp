/*
 * Collects the 3D render state set by script calls in one recording DrawState and turns each clear
 * or draw into a command. A command runs at once on the calling thread, or is copied into a ring
 * that a render thread empties in order. Copies in the ring hold their own resource references,
 * and drain is the point where both threads agree again. The same object keeps the resource lists,
 * the memory budget and the cache of render surfaces that executing commands select from. At the
 * end of a frame, present drains the queue, collects deferred resources and resets the per-frame
 * counters.
 */
#include "runtime/gpu3d/Context3DState.h"

#include "runtime/platform/VmPlatform.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace tapestry {

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Raises through the error context when there is one; false otherwise.
bool refuse(Context3DErrorContext* errors, int32_t id, bool range, std::vector<std::string> arguments = {})
{
    if (errors)
        errors->raise(id, range, arguments);
    return false;
}

constexpr int32_t kParamRangeError = 2006;

} // namespace

// The row index in the budget table is the kind passed to reserve and unreserve, and each row
// starts with its memory limit and its count limit. Rows 0 and 3 have zero limits, so reserve
// refuses these kinds. Recording starts in the embedded state.
Context3DState::Context3DState(int32_t profile)
    : m_budget {
        { 0, 0, 0, 0 },
        { 512 * kMiB, 4096, 0, 0 },
        { 256 * kMiB, 4096, 0, 0 },
        { 0, 0, 0, 0 },
        { 16 * kMiB, 4096, 0, 0 },
        { 128 * kMiB, 4096, 0, 0 },
        { 256 * kMiB, 4096, 0, 0 },
        { 512 * kMiB, 4096, 0, 0 },
        { 4, 4, 0, 0 },
    }
    , m_profile(profile)
    , m_recording(&m_embedded)
{
}

Context3DState::~Context3DState() { releaseEverything(); }

void Context3DState::releaseEverything()
{
    // The render thread has to be gone first, because everything freed below may still be used by
    // a queued command.
    stopRenderThread();
    // The bound targets first: the recording state's references may be the last ones of a texture
    // whose context was detached, which then goes at once.
    for (int32_t slot = 0; slot < 4; ++slot) {
        if (m_bound[slot].texture)
            m_bound[slot].texture->busyDown();
        m_bound[slot] = {};
    }
    // The recording state's own references go before the forced collection, so resources that
    // these releases put on the deferred list are deleted in the same pass.
    releaseReferences(*m_recording);
    m_currentSurface = -1;
    collectDeferred(true);
    // Every resource still registered goes now; the script objects that hold them see them detached.
    while (!m_resources.empty()) {
        GpuResource* resource = m_resources.back();
        // The entry leaves the list before the delete, so m_resources never holds a pointer to a
        // destroyed object. The budget is given back while the resource still points to this
        // context, and only then is that link cut.
        m_resources.pop_back();
        resource->releaseBudget();
        resource->m_context = nullptr;
        delete resource;
    }
    m_surfaces.clear();
    m_backBufferSurface.reset();
}

// ---- Render state.

bool Context3DState::setVertexBufferAt(
    int32_t index, VertexBufferBase* buffer, int32_t bufferOffset, int32_t format, Context3DErrorContext* errors)
{
    if (index < 0 || index > 15)
        return refuse(errors, kParamRangeError, true);
    VertexStream& stream = m_recording->streams[index];
    // The offset arrives in 32-bit words and is stored in bytes: an offset of 3 becomes 12. A null
    // buffer empties the stream and forces its format to 0.
    stream.byteOffset = bufferOffset * 4;
    stream.format = buffer ? format : 0;
    assign(stream.buffer, buffer);
    return true;
}

bool Context3DState::setTextureAt(int32_t sampler, TextureResource* texture, Context3DErrorContext* errors)
{
    if (sampler < 0 || sampler >= 16)
        return refuse(errors, kParamRangeError, true);
    assign(m_recording->textures[sampler], texture);
    return true;
}

bool Context3DState::setSamplerStateAt(
    int32_t sampler, int32_t wrap, int32_t filter, int32_t mipfilter, Context3DErrorContext* errors)
{
    if (sampler < 0 || sampler > 15)
        return refuse(errors, kParamRangeError, true);
    uint32_t& word = m_recording->samplers[sampler][1];
    // The upper twelve bits hold wrap (20 to 23), mip filter (24 to 27) and filter (28 to 31),
    // while the lower twenty bits stay as they were. With wrap 1, mip filter 2 and filter 1 the
    // new upper part is 0x12100000.
    word = (word & 0x000FFFFFu) | ((static_cast<uint32_t>(wrap) & 0xF) << 20)
        | ((static_cast<uint32_t>(mipfilter) & 0xF) << 24) | ((static_cast<uint32_t>(filter) & 0xF) << 28);
    return true;
}

bool Context3DState::setProgram(ProgramResource* program)
{
    assign(m_recording->program, program);
    // The declarations are applied at once, so a sampler state set after this call overrides them,
    // while one set earlier survives only where the program allows it. A null program leaves the
    // sampler words alone.
    applySamplerDeclarations();
    return true;
}

void Context3DState::applySamplerDeclarations()
{
    ProgramResource* program = m_recording->program;
    if (!program)
        return;
    for (int32_t slot = 0; slot < 16; ++slot) {
        uint32_t* words = m_recording->samplers[slot];
        const uint32_t* declared = program->fragment.samplers[slot];
        if (program->fragment.declaresSampler(slot)) {
            words[0] = declared[0];
            // With bit 4 of the special field set, the declared word supplies only its lower
            // twenty bits, and the wrap and filter bits chosen through setSamplerStateAt stay.
            // Without that bit the program's declaration replaces the whole word.
            if (sampler3d::special(declared) & 4)
                words[1] = (declared[1] & 0x000FFFFFu) | (words[1] & 0xFFF00000u);
            else
                words[1] = declared[1];
        } else {
            // A slot that the program does not declare loses only its low byte; the wrap and
            // filter bits stay for a later program.
            words[1] &= ~0xFFu;
        }
    }
}

namespace {

// Shared by the double and float overloads. Each register takes four consecutive values, so the
// source must hold count * 4 of them, and doubles are narrowed to float. A count of 0 is accepted
// and writes nothing.
template <typename T>
bool storeConstants(DrawState& state, int32_t programType, int32_t firstRegister, const T* values, int32_t count,
    Context3DErrorContext* errors)
{
    int32_t registers;
    float(*target)[4];
    if (programType == 0) {
        registers = 250;
        target = state.vertexConstants;
    } else if (programType == 1) {
        registers = 200;
        target = state.fragmentConstants;
    } else {
        // An unknown program type fails without raising an error, unlike a register range that
        // does not fit.
        return false;
    }
    // The sum is formed in 64 bits, so two large arguments cannot wrap round and pass the check.
    // For vertex constants, first register 249 with count 1 gives 250 and fits, while count 2
    // gives 251 and is refused.
    if (firstRegister < 0 || count < 0 || static_cast<int64_t>(firstRegister) + count > registers)
        return refuse(errors, kParamRangeError, true);
    for (int32_t r = 0; r < count; ++r)
        for (int32_t c = 0; c < 4; ++c)
            target[firstRegister + r][c] = static_cast<float>(values[r * 4 + c]);
    return true;
}

} // namespace

bool Context3DState::setProgramConstants(
    int32_t programType, int32_t firstRegister, const double* values, int32_t count, Context3DErrorContext* errors)
{
    return storeConstants(*m_recording, programType, firstRegister, values, count, errors);
}

bool Context3DState::setProgramConstants(
    int32_t programType, int32_t firstRegister, const float* values, int32_t count, Context3DErrorContext* errors)
{
    return storeConstants(*m_recording, programType, firstRegister, values, count, errors);
}

bool Context3DState::setBlendFactors(int32_t source, int32_t destination)
{
    m_recording->blendSource = source;
    m_recording->blendDestination = destination;
    return true;
}

bool Context3DState::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    // Colour bits 1, 2, 4 and 8 share this mask with the depth bit 16, which is kept here and
    // changed only by setDepthTest. Red and alpha with depth writing on give 1 + 8 + 16 = 25.
    m_recording->writeMask
        = (m_recording->writeMask & 16) | (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) | (alpha ? 8 : 0);
    return true;
}

bool Context3DState::setDepthTest(bool depthMask, int32_t compare)
{
    m_recording->writeMask = (m_recording->writeMask & 15) | (depthMask ? 16 : 0);
    m_recording->depthCompare = compare;
    return true;
}

bool Context3DState::setCulling(int32_t face)
{
    m_recording->culling = face;
    return true;
}

bool Context3DState::setFillMode(int32_t mode)
{
    m_recording->fillMode = mode;
    return true;
}

bool Context3DState::setScissorRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_recording->scissorX = x;
    m_recording->scissorY = y;
    m_recording->scissorWidth = width;
    m_recording->scissorHeight = height;
    return true;
}

bool Context3DState::setStencilReferenceValue(int32_t reference, int32_t readMask, int32_t writeMask)
{
    m_recording->stencilReadMask = static_cast<uint8_t>(readMask);
    m_recording->stencilWriteMask = static_cast<uint8_t>(writeMask);
    const auto value = static_cast<uint8_t>(reference);
    // The reference is masked here with the read mask stored just above, so the masks must be
    // written first. Reference 0xFF with read mask 0x0F is kept as 0x0F, unless the compatibility
    // switch asks for the plain value.
    m_recording->stencilReference
        = m_switches[kStencilReferenceUnmasked] ? value : static_cast<uint8_t>(value & m_recording->stencilReadMask);
    return true;
}

bool Context3DState::setStencilActions(
    int32_t face, int32_t compare, int32_t depthFail, int32_t depthPassStencilFail, int32_t bothPass)
{
    // Face 1 selects the front group, 2 the back group and 3 both. Face 0 is refused, and any
    // other value succeeds without changing a group.
    if (face == 0)
        return false;
    const StencilGroup group { compare, depthFail, depthPassStencilFail, bothPass };
    if (face == 2 || face == 3)
        m_recording->stencilBack = group;
    if (face == 1 || face == 3)
        m_recording->stencilFront = group;
    return true;
}

bool Context3DState::configureBackBuffer(
    int32_t width, int32_t height, int32_t antiAlias, bool enableDepthAndStencil, const float* viewScale)
{
    TargetConfig& back = m_recording->backBuffer;
    const int32_t maxWidth = maxBackBufferWidth();
    const int32_t maxHeight = maxBackBufferHeight();
    // Asking again for the present size, sample count and depth setting succeeds without a flush
    // or a reset. The maximum is checked here too, because it can have been lowered since the back
    // buffer was configured.
    if (width <= maxWidth && height <= maxHeight && width == back.width && height == back.height
        && antiAlias == back.antiAlias && static_cast<uint8_t>(enableDepthAndStencil) == back.depthAndStencil)
        return true;
    // The old configuration is dropped before the checks, so a refused size leaves the back buffer
    // reset and not at its earlier size. A width of 31 is refused, 32 is accepted.
    back = {};
    if (width < 32 || height < 32 || width > maxWidth || antiAlias > 8 || height > maxHeight)
        return false;
    // Under this switch queued commands finish against the old back buffer, and its clear no
    // longer counts, so the frame needs a new clear before present.
    if (m_switches[kFlushOnConfigure]) {
        drain();
        m_backBufferCleared = 0;
    }
    back.width = width;
    back.height = height;
    back.antiAlias = static_cast<uint8_t>(antiAlias);
    back.depthAndStencil = enableDepthAndStencil ? 1 : 0;
    back.scaleX = viewScale ? viewScale[0] : 1.0f;
    back.scaleY = viewScale ? viewScale[1] : 1.0f;
    // While a texture is bound in slot 0 the active target stays that texture. The new back buffer
    // settings are copied into it later, when setRenderToTexture empties slot 0.
    if (!m_recording->renderTargets[0].texture)
        m_recording->target = back;
    return true;
}

namespace {
int32_t deviceLimit(int32_t maximum) { return std::min(maximum, 16384); }
} // namespace

void Context3DState::setMaxBackBufferWidth(int32_t value)
{
    // The inner maximum keeps the upper bound at 32 or more, since std::clamp needs its bounds in
    // order. On a device maximum of 8192 a value of 10000 becomes 8192, and 0 becomes 32.
    m_maxWidth = std::clamp(value, 32, std::max(32, deviceLimit(maxBackBufferDimension())));
}

void Context3DState::setMaxBackBufferHeight(int32_t value)
{
    m_maxHeight = std::clamp(value, 32, std::max(32, deviceLimit(maxBackBufferDimension())));
}

int32_t Context3DState::maxBackBufferWidth() const
{
    // Zero means that no limit was set, in which case the device's own maximum applies, capped at
    // 16384.
    return m_maxWidth ? m_maxWidth : deviceLimit(maxBackBufferDimension());
}

int32_t Context3DState::maxBackBufferHeight() const
{
    return m_maxHeight ? m_maxHeight : deviceLimit(maxBackBufferDimension());
}

void Context3DState::markTargetsComplete()
{
    // Profiles below kStandardConstrained use only the first slot. For a cube texture just the
    // face that was rendered to is marked; the other kinds are marked with index 0.
    const int32_t slots = m_profile < kStandardConstrained ? 1 : 4;
    for (int32_t slot = 0; slot < slots; ++slot) {
        RenderTargetSlot& record = m_recording->renderTargets[slot];
        if (!record.texture)
            continue;
        if (record.texture->kind() == GpuResource::kCubeTexture)
            record.texture->markComplete(record.surfaceSelector);
        else
            record.texture->markComplete(0);
    }
}

bool Context3DState::setRenderToTexture(
    TextureResource* texture, bool enableDepthAndStencil, int32_t surfaceSelector, int32_t antiAlias, int32_t slot)
{
    if (slot < 0 || slot > 3)
        return false;
    if (texture) {
        if (textureFormatInfo(texture->format()).renderTarget
            && (texture->context() != this || !texture->isValid() || !texture->prepareAsRenderTarget()))
            return false;
        texture->waitIdle();
    }
    RenderTargetSlot& record = m_recording->renderTargets[slot];
    // Binding the same texture with the same settings again is a no-op, which avoids the drain
    // below and keeps the record of what was cleared.
    if (texture && record.texture == texture && record.depthAndStencil == (enableDepthAndStencil ? 1 : 0)
        && record.surfaceSelector == surfaceSelector && record.antiAlias == antiAlias && record.scaleX == 1.0f
        && record.scaleY == 1.0f)
        return true;
    if (record.texture) {
        // Queued commands may still draw into the old texture, so they must finish before it is
        // marked complete and released. The clear mask is read after the drain, when it covers the
        // commands that were still waiting.
        record.texture->waitIdle();
        drain();
        if (m_renderTargetCleared) {
            markTargetsComplete();
            m_renderTargetCleared = 0;
        }
        // The slot is emptied before the release, so the record never points to a texture whose
        // last reference has just gone.
        TextureResource* old = record.texture;
        record = {};
        old->release();
        if (slot == 0)
            m_recording->target = m_recording->backBuffer;
    }
    if (!texture)
        return true;
    int32_t width, height;
    // The old target is already unbound at this point, so a refusal from here on leaves the slot
    // empty. Cube faces are square, so the width serves for both sides.
    switch (texture->kind()) {
    case GpuResource::kTexture:
    case GpuResource::kRectangleTexture:
        width = texture->width();
        height = texture->height();
        break;
    case GpuResource::kCubeTexture:
        width = height = texture->width();
        break;
    default:
        return false;
    }
    if (width == 0 && height == 0)
        return false;
    // The record is assigned as a whole and not through assign, so its reference is taken by hand.
    // Emptying the slot later releases it.
    texture->retain();
    record = RenderTargetSlot { texture, surfaceSelector, width, height,
        static_cast<uint8_t>(enableDepthAndStencil ? 1 : 0), static_cast<uint8_t>(antiAlias), 1.0f, 1.0f };
    if (slot == 0)
        m_recording->target = TargetConfig { width, height, record.depthAndStencil, record.antiAlias, 1.0f, 1.0f };
    return true;
}

bool Context3DState::setRenderToBackBuffer()
{
    // A null texture in each slot unbinds it; slot 0 also switches the active target back to the
    // back buffer settings.
    for (int32_t slot = 0; slot < 4; ++slot)
        setRenderToTexture(nullptr, false, 0, 0, slot);
    return true;
}

void Context3DState::bindCodeContext(const CodeContext& codeContext)
{
    m_codeContext = codeContext;
    setCompatibilitySwitches(codeContext);
}

void Context3DState::setCompatibilitySwitches(const CodeContext& codeContext)
{
    // Each switch is one bit of the flags: 0x280 has bits 7 and 9 set, so it turns on
    // kFlushOnConfigure and kStencilReferenceUnmasked. Only kFormatError comes from the separate
    // flag byte.
    const uint32_t flags = codeContext.compatibilityFlags;
    m_switches[kStrictSamplerFormat] = (flags >> 5) & 1;
    m_switches[kTextureNatives] = (flags >> 6) & 1;
    m_switches[kFlushOnConfigure] = (flags >> 7) & 1;
    m_switches[kStencilReferenceUnmasked] = (flags >> 9) & 1;
    m_switches[kRenderToTextureClear] = (flags >> 12) & 1;
    m_switches[kFormatError] = codeContext.flagByte & 1;
}

double Context3DState::totalGPUMemory() const
{
    double total = 0;
    // Adds up what is reserved now, not the limits, over every kind in the table.
    for (const Budget& budget : m_budget)
        total += static_cast<double>(budget.memory);
    return total;
}

int32_t Context3DState::validatorLevel() const
{
    // The table is indexed by profile, so profile 3 gives level 2. A profile outside 0 to 5 gets
    // level 1.
    static constexpr int32_t kLevels[6] = { 0, 1, 1, 2, 3, 4 };
    return m_profile >= 0 && m_profile <= 5 ? kLevels[m_profile] : 1;
}

bool Context3DState::stencilHasEffect(const DrawState& state) const
{
    if (!state.target.depthAndStencil)
        return false;
    // Equal groups need only one test. If they differ, culling decides which one counts: with
    // culling 1 only the back group can act, with culling 2 only the front group. Otherwise the
    // draw is taken to have an effect.
    if (state.stencilFront == state.stencilBack)
        return state.stencilFront.any();
    if (state.culling == 1)
        return state.stencilBack.any();
    if (state.culling == 2)
        return state.stencilFront.any();
    return true;
}

bool Context3DState::hasNoEffect(const DrawState& state) const
{
    // A clear is judged by its mask alone. A draw does nothing when both faces are culled, when it
    // has no triangles, or when it writes neither colour nor depth and stencil has no effect
    // either.
    if (state.kind == DrawState::kClear)
        return state.clearMask == 0;
    return state.culling == 3 || state.numTriangles == 0 || (state.writeMask == 0 && !stencilHasEffect(state));
}

void Context3DState::markCleared(const DrawState& state)
{
    // The two masks are kept apart because they are used at different times: the texture mask when
    // a target is unbound, the back buffer mask at present.
    if (state.renderTargets[0].texture)
        m_renderTargetCleared |= state.clearMask;
    else
        m_backBufferCleared |= state.clearMask;
}

void Context3DState::releaseReferences(DrawState& state)
{
    // Each pointer ends up null as well as released, so a second call on the same state finds
    // nothing more to drop.
    assign(state.program, static_cast<ProgramResource*>(nullptr));
    assign(state.indexBuffer, static_cast<IndexBufferBase*>(nullptr));
    for (VertexStream& stream : state.streams)
        assign(stream.buffer, static_cast<VertexBufferBase*>(nullptr));
    for (TextureResource*& texture : state.textures)
        assign(texture, static_cast<TextureResource*>(nullptr));
    for (RenderTargetSlot& slot : state.renderTargets)
        assign(slot.texture, static_cast<TextureResource*>(nullptr));
}

// ---- Resources and budget.

int32_t Context3DState::nextResourceId()
{
    const int32_t id = m_nextId;
    // Counting jumps from -2 to 1, so the values -1 and 0 are not reached.
    m_nextId = id == -2 ? 1 : id + 1;
    if (m_nextId == 0)
        m_nextId = 1;
    return id;
}

namespace {
void growList(std::vector<GpuResource*>& list, size_t needed)
{
    if (needed > (size_t { 1 } << 30) - 1)
        mvmplus::fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
    // Capacity at least doubles, with a floor of 16, so that repeated pushes stay cheap. A full
    // list of 16 that needs 17 grows to 32.
    if (needed > list.capacity())
        list.reserve(std::max({ size_t { 16 }, needed, list.capacity() * 2 }));
}
} // namespace

void Context3DState::registerResource(GpuResource* resource)
{
    growList(m_resources, m_resources.size() + 1);
    m_resources.push_back(resource);
}

void Context3DState::deferDelete(GpuResource* resource)
{
    // The resource is only queued here; collectDeferred deletes it once it is no longer busy, or
    // at once when forced.
    growList(m_deferred, m_deferred.size() + 1);
    m_deferred.push_back(resource);
}

void Context3DState::unregisterResource(GpuResource* resource)
{
    // A resource that is not in the list is ignored, so this may follow a detachAllResources that
    // has already emptied it.
    auto found = std::find(m_resources.begin(), m_resources.end(), resource);
    if (found != m_resources.end())
        m_resources.erase(found);
}

void Context3DState::detachAllResources()
{
    // Newest resources are detached first. The loop walks the vector itself, so detach must not
    // add or remove entries while it runs; the list is cleared afterwards in one step.
    for (auto it = m_resources.rbegin(); it != m_resources.rend(); ++it)
        (*it)->detach();
    m_resources.clear();
}

void Context3DState::collectDeferred(bool force)
{
    // Entries are picked out under the lock but deleted after it is released, so no destructor
    // runs while the lock is held.
    std::vector<GpuResource*> doomed;
    {
        CriticalSection* lock = resourceLock();
        if (lock)
            lock->lock();
        for (size_t i = 0; i < m_deferred.size();) {
            if (force || m_deferred[i]->m_busy <= 0) {
                doomed.push_back(m_deferred[i]);
                // The last entry moves into the gap and the index stays put, because the moved
                // entry has not been looked at yet. The order of the list does not matter here.
                m_deferred[i] = m_deferred.back();
                m_deferred.pop_back();
            } else {
                ++i;
            }
        }
        if (lock)
            lock->unlock();
    }
    for (GpuResource* resource : doomed)
        delete resource;
}

bool Context3DState::reserve(int32_t kind, int64_t bytes)
{
    if (kind < 0 || kind > 8)
        return false;
    Budget& budget = m_budget[kind];
    // Both limits are checked before anything changes, so a refusal leaves the row untouched.
    // Filling a limit exactly is allowed: with 511 MiB of textures reserved, 1 MiB more fits, and
    // after that even one byte is refused.
    if (budget.count >= budget.countLimit || budget.memory + bytes > budget.memoryLimit)
        return false;
    ++budget.count;
    budget.memory += bytes;
    return true;
}

void Context3DState::unreserve(int32_t kind, int64_t bytes)
{
    if (kind < 0 || kind > 8)
        return;
    // The caller must pass the same kind and byte count as in its successful reserve, since
    // nothing here stops the totals from going below zero.
    --m_budget[kind].count;
    m_budget[kind].memory -= bytes;
}

void Context3DState::reserveCompressed(int32_t kind, int64_t bytes)
{
    if (kind < 0 || kind > 2)
        return;
    // Compressed textures are only counted for the report and have no limit of their own. Index 0
    // is for plain textures, 1 for cube textures and 2 for rectangle textures.
    ++m_compressedCount[kind];
    m_compressedMemory[kind] += bytes;
}

void Context3DState::unreserveCompressed(int32_t kind, int64_t bytes)
{
    if (kind < 0 || kind > 2)
        return;
    --m_compressedCount[kind];
    m_compressedMemory[kind] -= bytes;
}

bool Context3DState::reserveDrawCall()
{
    // The counter covers one frame and goes back to 0 in present.
    if (m_frameDrawCalls >= kDrawCallLimit)
        return false;
    ++m_frameDrawCalls;
    return true;
}

int64_t Context3DState::textureBytes(int32_t width, int32_t height, int32_t format, bool noMipmaps)
{
    const TextureFormatInfo& info = textureFormatInfo(format);
    const int64_t block = std::max(info.block, 1);
    // Sizes are rounded up to whole blocks: 5 by 5 texels with block size 4 take 2 * 2 = 4 blocks,
    // or 64 bytes at 16 bytes per block. A flat half is added for mipmaps, giving 96. The minimum
    // block of 1 keeps the division valid.
    const int64_t bytes = (width + block - 1) / block * ((height + block - 1) / block) * info.bytesPerBlock;
    return noMipmaps ? bytes : bytes + bytes / 2;
}

void Context3DState::reportResources(Context3DErrorContext*)
{
    if (!m_telemetry || !m_telemetry->active())
        return;
    struct Row {
        const char* label;
        int32_t id;
        double value;
    };
    const Row rows[] = {
        { ".3d.resource.drawCalls", 20, double(m_frameDrawCalls) },
        { ".3d.resource.count.texture", 21, double(m_budget[1].count) },
        { ".3d.resource.mem.texture", 30, double(m_budget[1].memory) },
        { ".3d.resource.count.cubetexture", 24, double(m_budget[2].count) },
        { ".3d.resource.mem.cubetexture", 32, double(m_budget[2].memory) },
        { ".3d.resource.count.program", 25, double(m_budget[4].count) },
        { ".3d.resource.mem.program", 34, double(m_budget[4].memory) },
        { ".3d.resource.count.indexbuffer", 26, double(m_budget[5].count) },
        { ".3d.resource.mem.indexbuffer", 35, double(m_budget[5].memory) },
        { ".3d.resource.count.vertexbuffer", 27, double(m_budget[6].count) },
        { ".3d.resource.mem.vertexbuffer", 36, double(m_budget[6].memory) },
        { ".3d.resource.count.texture.compressed", 22, double(m_compressedCount[0]) },
        { ".3d.resource.mem.texture.compressed", 31, double(m_compressedMemory[0]) },
        { ".3d.resource.count.cubetexture.compressed", 23, double(m_compressedCount[1]) },
        { ".3d.resource.mem.cubetexture.compressed", 33, double(m_compressedMemory[1]) },
        { ".3d.resource.count.rectangletexture", 28, double(m_budget[7].count) },
        { ".3d.resource.mem.rectangletexture", 37, double(m_budget[7].memory) },
        { ".3d.resource.count.rectangletexture.compressed", 29, double(m_compressedCount[2]) },
        { ".3d.resource.mem.rectangletexture.compressed", 38, double(m_compressedMemory[2]) },
    };
    for (const Row& row : rows)
        m_telemetry->metric(row.label, row.id, row.value);
}

// ---- Submission.

bool Context3DState::clear(
    float red, float green, float blue, float alpha, float depth, uint8_t stencil, uint8_t mask, bool errorChecking)
{
    DrawState& state = *m_recording;
    state.kind = DrawState::kClear;
    state.clearRed = red;
    state.clearGreen = green;
    state.clearBlue = blue;
    state.clearAlpha = alpha;
    state.clearDepth = depth;
    state.clearStencil = stencil;
    state.clearMask = mask;
    // A clear uses no index buffer, so the one from the last draw is let go and not carried along
    // in the queued copy.
    assign(state.indexBuffer, static_cast<IndexBufferBase*>(nullptr));
    for (RenderTargetSlot& slot : state.renderTargets)
        if (slot.texture) {
            // These flags are set when the clear is recorded, not when it runs, so with a render
            // thread they may be ahead of the actual clear.
            slot.texture->cleared = 1;
            slot.texture->hasContent = 1;
        }
    return submit(errorChecking);
}

bool Context3DState::drawTriangles(IndexBufferBase* indexBuffer, int32_t numTriangles, int32_t firstIndex,
    bool errorChecking, int32_t numInstances, bool instanced)
{
    DrawState& state = *m_recording;
    state.instanced = instanced ? 1 : 0;
    state.numInstances = numInstances;
    state.kind = DrawState::kDraw;
    // Without an index buffer nothing is submitted, and the previous buffer is dropped from the
    // recording state.
    if (!indexBuffer) {
        assign(state.indexBuffer, static_cast<IndexBufferBase*>(nullptr));
        return false;
    }
    assign(state.indexBuffer, indexBuffer);
    // A count of -1 means as many whole triangles as the buffer holds: 10 indices give 3, and the
    // last index is left out.
    if (numTriangles == -1)
        numTriangles = indexBuffer->numIndices() / 3;
    state.numTriangles = numTriangles;
    state.firstIndex = firstIndex;
    return submit(errorChecking);
}

void Context3DState::retainAll(DrawState& state)
{
    // A queued copy needs two marks on each resource. The reference keeps the object alive until
    // the ring slot is reused, while m_pending counts only until the render thread has run the
    // command.
    auto up = [](GpuResource* resource) {
        if (resource) {
            resource->retain();
            ++resource->m_pending;
        }
    };
    up(state.indexBuffer);
    up(state.program);
    for (VertexStream& stream : state.streams)
        up(stream.buffer);
    for (TextureResource* texture : state.textures)
        up(texture);
    for (RenderTargetSlot& slot : state.renderTargets)
        up(slot.texture);
}

bool Context3DState::executeGuarded()
{
    // An exception of the back end is passed on after the pointers are restored.
    struct Restore {
        Context3DState* self;
        ~Restore()
        {
            self->m_executing = nullptr;
            self->m_recording = &self->m_embedded;
        }
    } restore { this };
    // The command runs directly from the recording state without a copy, which is possible because
    // the caller waits for it.
    m_executing = m_recording;
    return execute();
}

bool Context3DState::submit(bool synchronous)
{
    if (m_threaded && !synchronous) {
        const int32_t w = m_write;
        for (;;) {
            m_queueLock.lock();
            const int32_t r = m_read;
            m_queueLock.unlock();
            // One slot of the ring always stays free, so that equal positions can only mean empty.
            // In a ring of 8 with read at 0, write stops at 7 with seven commands waiting.
            if ((w + 1) % kRingSize != r)
                break;
            ++m_fullWaits;
            m_doneEvent.wait(PlatformEvent::kWaitForever);
        }
        {
            // The render thread lowers m_pending under this same lock, so the counts cannot be
            // changed from both sides at once.
            CriticalSectionGuard guard(&m_useLock);
            retainAll(*m_recording);
        }
        // The slot still holds the references of the command that used it last. They must be
        // dropped before the copy overwrites the pointers, or they would never be released.
        releaseReferences(m_ring[w]);
        m_ring[w] = *m_recording;
        m_queueLock.lock();
        // The position moves only after the slot is completely written, and under the lock that
        // the render thread takes to read it, so a half-filled command is never picked up.
        m_write = (w + 1) % kRingSize;
        m_queueLock.unlock();
        m_workEvent.signal();
        // Success here means only that the command was queued; a failure while it runs is not
        // reported to the caller.
        return true;
    }
    // Earlier commands must finish first, both to keep the order and because the render thread has
    // to give up the context before this thread uses it.
    drain();
    return executeGuarded();
}

int32_t Context3DState::queuedCommands()
{
    CriticalSectionGuard guard(&m_queueLock);
    // Adding the ring size keeps the difference from going negative after a wrap: in a ring of 8,
    // write 1 and read 6 give 3 commands.
    return (m_write - m_read + kRingSize) % kRingSize;
}

void Context3DState::drain()
{
    if (!m_threaded)
        return;
    for (;;) {
        m_queueLock.lock();
        const bool empty = m_read == m_write;
        m_queueLock.unlock();
        // An empty queue alone is not enough, since the render thread may still hold the context.
        // The read position moves on only after a command has run, so empty also means that the
        // last one is finished.
        if (empty && !m_threadHolding.load())
            return;
        m_doneEvent.wait(PlatformEvent::kWaitForever);
    }
}

bool Context3DState::startRenderThread()
{
    if (m_threaded)
        return true;
    m_ring.assign(kRingSize, DrawState {});
    // The ring, its positions and the stop flag are set before the thread starts, because the loop
    // reads them at once. If the start fails, the steps are undone and commands go on running on
    // the caller's thread.
    m_write = m_read = 0;
    m_stop = false;
    m_thread = std::make_unique<TSafeThread>(kThreadRoleGeneric);
    m_threaded = true;
    renderThreadRunning(true);
    if (!m_thread->start(&Context3DState::renderThreadMain, this, 0, "Context3D render", nullptr)) {
        m_threaded = false;
        m_thread.reset();
        m_ring.clear();
        renderThreadRunning(false);
        return false;
    }
    return true;
}

int Context3DState::renderThreadMain(void* self)
{
    static_cast<Context3DState*>(self)->renderLoop();
    return 0;
}

void Context3DState::renderLoop()
{
    bool holding = false;
    for (;;) {
        m_queueLock.lock();
        const int32_t r = m_read;
        const bool empty = r == m_write;
        m_queueLock.unlock();
        if (empty) {
            if (holding) {
                renderThreadHolds(false);
                holding = false;
                m_threadHolding = false;
                m_doneEvent.signal();
            }
            // Stop is looked at only when the queue is empty, so commands already queued still run
            // before the thread ends.
            if (m_stop.load())
                return;
            // The wait has a time limit, so the loop comes back to check the queue and the stop
            // flag even without a signal.
            m_workEvent.wait(100);
            continue;
        }
        if (!holding) {
            // The flag goes up before the context is taken and comes down only after it is given
            // back. A drain can therefore never return while this thread still has the context.
            m_threadHolding = true;
            renderThreadHolds(true);
            holding = true;
        }
        // The slot can be used in place without a copy: submit does not write to it until the read
        // position has moved past it.
        DrawState& state = m_ring[r];
        m_executing = &state;
        try {
            execute();
        } catch (...) {
            // A command of the ring has no caller to report to.
        }
        m_executing = nullptr;
        {
            // Only the pending counts go down here. The references stay in the slot until submit
            // reuses it or stopRenderThread clears the ring, so this cleanup does not release a
            // resource from the render thread.
            CriticalSectionGuard guard(&m_useLock);
            auto down = [](GpuResource* resource) {
                if (resource)
                    --resource->m_pending;
            };
            down(state.indexBuffer);
            down(state.program);
            for (VertexStream& stream : state.streams)
                down(stream.buffer);
            for (TextureResource* texture : state.textures)
                down(texture);
            for (RenderTargetSlot& slot : state.renderTargets)
                down(slot.texture);
        }
        m_queueLock.lock();
        // Moving the read position frees the slot for the submitting thread, so it comes after the
        // last use of the state. The signal then wakes a submit that found the ring full.
        m_read = (r + 1) % kRingSize;
        bool drained = m_read == m_write;
        m_queueLock.unlock();
        m_doneEvent.signal();
        // Once the queue is empty, the context is given back unless more work comes at once; a
        // drain waits for that too.
        for (int32_t spin = 0; drained && spin < 256; ++spin) {
            // Up to 256 rechecks bridge short gaps between commands. If one arrives in that time,
            // the context stays held and the next pass runs it without taking the context again.
            std::this_thread::yield();
            m_queueLock.lock();
            drained = m_read == m_write;
            m_queueLock.unlock();
        }
        if (drained) {
            renderThreadHolds(false);
            holding = false;
            m_threadHolding = false;
            m_doneEvent.signal();
        }
    }
}

void Context3DState::stopRenderThread()
{
    if (!m_threaded)
        return;
    // Draining first lets the queued work finish and the context come back, and the signal then
    // wakes an idle loop so that it sees the stop flag. The ring may be released only after the
    // thread has been stopped.
    drain();
    m_stop = true;
    m_workEvent.signal();
    m_thread->stop(2000);
    m_thread.reset();
    for (DrawState& state : m_ring)
        releaseReferences(state);
    m_ring.clear();
    m_threaded = false;
    renderThreadRunning(false);
}

void Context3DState::present(bool errorChecking, Context3DErrorContext* errors, bool& firstFrame)
{
    firstFrame = false;
    // Without an error context nothing is presented, and the frame counters and clear masks keep
    // their values.
    if (!errors)
        return;
    setRenderToBackBuffer();
    // Draining before the collection means that no queued command still uses a resource deleted
    // here, and that the clear mask read below is final for this frame.
    drain();
    collectDeferred(false);
    if (m_backBufferCleared & DrawState::kColour) {
        // True only if this frame cleared colour and the one before did not. Frames that are
        // cleared, cleared, not cleared, cleared give true, false, false, true.
        firstFrame = !m_clearedBeforePresent;
        m_clearedBeforePresent = true;
    } else {
        m_clearedBeforePresent = false;
        if (errorChecking)
            errors->raise(3692, false, {});
    }
    if (m_telemetry && m_telemetry->active())
        m_telemetry->metric(".rend.knoll.present", 0, m_presentCount);
    ++m_presentCount;
    presentHook();
    m_frameDrawCalls = 0;
    m_backBufferCleared = 0;
    m_renderTargetCleared = 0;
}

// ---- Render surfaces.

RenderSurface3D* Context3DState::selectRenderSurface(bool& needsRebind)
{
    // Works on m_executing, so it may be called only while a command runs. The result is the
    // surface already bound, the back buffer's surface or one from the cache, and null when a
    // surface cannot be made or prepared.
    needsRebind = false;
    DrawState& state = *m_executing;
    const int32_t slots = m_profile < kStandardConstrained ? 1 : 4;
    auto same = [&](int32_t slot) {
        const RenderTargetSlot& want = state.renderTargets[slot];
        const BoundTarget& have = m_bound[slot];
        return want.texture == have.texture
            && (!want.texture
                || (want.width == have.width && want.height == have.height
                    && want.depthAndStencil == have.depthAndStencil && want.antiAlias == have.antiAlias
                    && want.surfaceSelector == have.selector));
    };
    bool allSame = true;
    for (int32_t slot = 0; slot < slots; ++slot)
        allSame = allSame && same(slot);
    // The shortcut needs a texture in slot 0 and a current surface, and then leaves needsRebind
    // false. Drawing to the back buffer always takes the longer path.
    if (state.renderTargets[0].texture && allSame && m_currentSurface >= 0) {
        return m_surfaces[m_currentSurface].surface.get();
    }
    bool anyBound = false;
    for (const BoundTarget& bound : m_bound)
        anyBound = anyBound || bound.texture;
    if (!state.renderTargets[0].texture && !anyBound) {
        // Only the back buffer: nothing to detach.
    } else {
        // Detach everything bound now.
        RenderSurface3D* current = m_currentSurface >= 0 ? m_surfaces[m_currentSurface].surface.get() : nullptr;
        for (int32_t slot = 0; slot < 4; ++slot) {
            BoundTarget& bound = m_bound[slot];
            if (!bound.texture)
                continue;
            // A cube texture remembers its drawn faces as bits, so face 5 adds 32. This is noted
            // on detaching, when drawing to that face has ended for this binding.
            if (bound.texture->kind() == GpuResource::kCubeTexture)
                static_cast<CubeTexture*>(bound.texture)->drawnFaces |= 1u << (bound.selector & 7);
            else if (bound.texture->kind() == GpuResource::kTexture)
                static_cast<Texture2D*>(bound.texture)->renderedTo = 1;
            if (current)
                current->detach(bound.texture, bound.selector, slot);
            // This matches the busyUp made when the texture was bound; from here on a deferred
            // texture may be collected.
            bound.texture->busyDown();
            bound = {};
        }
        if (m_currentSurface >= 0)
            m_surfaces[m_currentSurface].inUse = false;
        m_currentSurface = -1;
        needsRebind = true;
    }
    if (m_surfacesDirty) {
        // Whatever was bound has been detached by now and m_currentSurface is -1, so packing the
        // list cannot leave it pointing at the wrong entry. Surfaces not in use are destroyed.
        std::vector<CachedSurface> kept;
        for (CachedSurface& cached : m_surfaces)
            if (cached.inUse)
                kept.push_back(std::move(cached));
        m_surfaces = std::move(kept);
        m_surfacesDirty = false;
    }
    if (!state.renderTargets[0].texture) {
        const TargetConfig& back = state.backBuffer;
        if (!m_backBufferSurface)
            m_backBufferSurface.reset(createRenderSurface(1));
        if (!m_backBufferSurface)
            return nullptr;
        // The back buffer has a single surface of its own outside the cache, and it is prepared
        // again only when its size or settings no longer match.
        if (!m_backBufferSurface->matches(back.width, back.height, back.antiAlias, back.depthAndStencil, 1, false)
            && !m_backBufferSurface->prepare(back.width, back.height, back.antiAlias, back.depthAndStencil, 1, false))
            return nullptr;
        return m_backBufferSurface.get();
    }
    const RenderTargetSlot& first = state.renderTargets[0];
    const int32_t format = first.texture->format();
    const bool optimize = first.texture->optimizeForRenderToTexture();
    int32_t chosen = -1;
    // A free surface with the same size, samples, depth setting and format is reused as it is,
    // which saves preparing one.
    for (int32_t i = 0; i < static_cast<int32_t>(m_surfaces.size()); ++i)
        if (!m_surfaces[i].inUse
            && m_surfaces[i].surface->matches(
                first.width, first.height, first.antiAlias, first.depthAndStencil, format, optimize)) {
            chosen = i;
            break;
        }
    if (chosen < 0) {
        if (static_cast<int32_t>(m_surfaces.size()) < kSurfaceCacheSize) {
            std::unique_ptr<RenderSurface3D> made(createRenderSurface(0));
            if (!made)
                return nullptr;
            m_surfaces.push_back({ std::move(made), false });
            chosen = static_cast<int32_t>(m_surfaces.size()) - 1;
        } else {
            // With the cache full, the last entry is prepared anew for this target, so it is the
            // one that keeps changing while the earlier entries stay.
            chosen = kSurfaceCacheSize - 1;
        }
        if (!m_surfaces[chosen].surface->prepare(
                first.width, first.height, first.antiAlias, first.depthAndStencil, format, optimize))
            return nullptr;
    }
    // The entry is marked only after a successful prepare, so a failed one stays free for a later
    // try.
    m_surfaces[chosen].inUse = true;
    m_currentSurface = chosen;
    RenderSurface3D* surface = m_surfaces[chosen].surface.get();
    for (int32_t slot = 0; slot < slots; ++slot) {
        const RenderTargetSlot& want = state.renderTargets[slot];
        if (!want.texture)
            continue;
        // The busy count keeps a bound texture from an ordinary deferred collection; only a forced
        // one ignores it.
        want.texture->busyUp();
        m_bound[slot] = BoundTarget { want.texture, want.surfaceSelector, want.width, want.height, want.depthAndStencil,
            want.antiAlias };
        surface->attach(want.texture, want.surfaceSelector, slot);
    }
    needsRebind = true;
    return surface;
}

void Context3DState::freeRenderSurfaces()
{
    m_surfaces.clear();
    // The bound targets stay recorded. The next selectRenderSurface then finds no current surface,
    // so it skips the detach call but still lowers their busy counts.
    m_currentSurface = -1;
    m_surfacesDirty = false;
}

void Context3DState::updateVideoTextures(bool& changed)
{
    // The textures come from the running command, so outside of execution there is nothing to
    // update.
    if (!m_executing)
        return;
    for (TextureResource* texture : m_executing->textures)
        if (texture && texture->kind() == GpuResource::kVideoTexture) {
            auto* video = static_cast<VideoTexture3D*>(texture);
            // The video's lock is held for the whole frame update and released before the next
            // texture is looked at.
            std::lock_guard<std::recursive_mutex> hold(video->lock());
            video->updateFrame(changed);
        }
}

} // namespace tapestry
