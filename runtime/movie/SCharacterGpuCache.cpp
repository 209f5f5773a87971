/*
 * Keeps a character's GPU objects in a table by key while the renderer's shape cache decides how
 * long they live. Each object is wrapped in an entry that sits in both places. Eviction reaches
 * the table through a release callback; removal from this side clears that callback first.
 */
#include "runtime/movie/SCharacter.h"

#include "runtime/render/gpu/ShapeCache.h"

#include <memory>
#include <new>
#include <unordered_map>

namespace tapestry {

namespace {

// One cached object in the renderer's shape cache, owning it and drawing through it.
class GpuObjectEntry final : public ShapeCacheEntry {
public:
    // The base is initialized first and reads the size from the parameter, before the member takes
    // ownership of the object.
    GpuObjectEntry(int32_t key, ShapeCacheEntry* object)
        : ShapeCacheEntry(object->size())
        , key(key)
        , object(object)
    {
    }
    void render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, float ratio) override
    {
        object->render(renderer, context, scale9, ratio);
        touch();
    }
    void renderFilled(
        GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, uint32_t argb) override
    {
        object->renderFilled(renderer, context, scale9, argb);
        touch();
    }

    int32_t key;
    std::unique_ptr<ShapeCacheEntry> object;
};

} // namespace

class GpuObjectCache {
public:
    std::unordered_map<int32_t, GpuObjectEntry*> entries;
};

namespace {

// The cache evicted the entry: the character's table forgets it.
void forgetGpuObject(void* data, ShapeCacheEntry* entry)
{
    auto* table = static_cast<GpuObjectCache*>(data);
    auto* object = static_cast<GpuObjectEntry*>(entry);
    auto found = table->entries.find(object->key);
    // The key alone is not enough: the slot may by now hold a newer entry, which must stay.
    if (found != table->entries.end() && found->second == object)
        table->entries.erase(found);
}

} // namespace

bool SCharacter::cacheGpuObject(SCharacter* character, ShapeCache* cache, int32_t key, ShapeCacheEntry* object)
{
    if (!character || !object)
        return false;
    if (!character->gpuObjects) {
        character->gpuObjects = new (std::nothrow) GpuObjectCache();
        if (!character->gpuObjects) {
            delete object;
            return false;
        }
        character->gpuObjects->entries.reserve(127);
    }
    auto* entry = new (std::nothrow) GpuObjectEntry(key, object);
    // A failed allocation runs no constructor, so nothing owns the object yet and it is deleted
    // here. An entry already under the key stays in place.
    if (!entry) {
        delete object;
        return false;
    }
    GpuObjectCache* table = character->gpuObjects;
    if (auto found = table->entries.find(key); found != table->entries.end()) {
        GpuObjectEntry* old = found->second;
        table->entries.erase(found);
        old->setReleaseCallback(nullptr, nullptr);
        delete old;
    }
    table->entries[key] = entry;
    entry->setReleaseCallback(forgetGpuObject, table);
    // Added last, so that if the cache evicts while adding, the table and callback are already in
    // place.
    if (cache)
        cache->add(entry);
    return true;
}

ShapeCacheEntry* SCharacter::findGpuObject(SCharacter* character, int32_t key)
{
    if (!character || !character->gpuObjects)
        return nullptr;
    auto found = character->gpuObjects->entries.find(key);
    if (found == character->gpuObjects->entries.end())
        return nullptr;
    // The caller gets the inner object, whose drawing does not touch the entry, so the use is
    // recorded here. The entry still owns the object.
    found->second->touch();
    return found->second->object.get();
}

void SCharacter::releaseGpuCache(SCharacter* character)
{
    if (!character || !character->gpuObjects)
        return;
    for (auto& [key, entry] : character->gpuObjects->entries) {
        // Without this, a callback during the delete would erase from the map that the loop is
        // walking and invalidate its iterator.
        entry->setReleaseCallback(nullptr, nullptr);
        delete entry;
    }
    delete character->gpuObjects;
    character->gpuObjects = nullptr;
}

} // namespace tapestry
