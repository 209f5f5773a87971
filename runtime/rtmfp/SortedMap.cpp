/*
 * Stores key and value pairs as entry objects in a sorted set and turns the set's element visits
 * back into key and value visits. Each walk hands the caller's visitor and user pointer through a
 * struct on the stack, which lives long enough because the set makes its calls before the walk
 * returns.
 */
#include "runtime/rtmfp/SortedMap.h"

namespace tapestry {

namespace {

struct MapWalk {
    SortedMap::Visitor visitor;
    void* user;
};

int visitEntry(RefCountedObject* element, void* user)
{
    auto* walk = static_cast<MapWalk*>(user);
    auto* entry = static_cast<MapEntry*>(element);
    return walk->visitor(entry->keyObject(), entry->value(), walk->user);
}

struct IdWalk {
    IdMap::Visitor visitor;
    void* user;
};

int visitIdEntry(RefCountedObject* element, void* user)
{
    auto* walk = static_cast<IdWalk*>(user);
    auto* entry = static_cast<IdMap::Entry*>(element);
    return walk->visitor(entry->id(), entry->value(), walk->user);
}

} // namespace

// Takes over the caller's reference to the entry: the set retains what it stores, so the release
// leaves the set as holder, or frees the entry when the insert failed.
int SortedMap::putEntry(MapEntry* entry)
{
    if (!entry)
        return 0;
    int inserted = insert(entry);
    releaseObject(entry);
    return inserted;
}

int SortedMap::put(RefCountedObject* key, RefCountedObject* value) { return putEntry(makeEntry(key, value)); }

// The value comes back without an added reference, so it may die once its entry is replaced or
// removed.
RefCountedObject* SortedMap::find(const void* key) const
{
    auto* entry = static_cast<MapEntry*>(SortedSet::find(key));
    return entry ? entry->value() : nullptr;
}

void SortedMap::forEach(Visitor visitor, void* user) const
{
    MapWalk walk { visitor, user };
    SortedSet::forEach(visitEntry, &walk);
}

void SortedMap::forEachSafe(Visitor visitor, void* user) const
{
    MapWalk walk { visitor, user };
    SortedSet::forEachSafe(visitEntry, &walk);
}

void IdMap::forEach(Visitor visitor, void* user) const
{
    IdWalk walk { visitor, user };
    SortedSet::forEach(visitIdEntry, &walk);
}

void IdMap::forEachSafe(Visitor visitor, void* user) const
{
    IdWalk walk { visitor, user };
    SortedSet::forEachSafe(visitIdEntry, &walk);
}

} // namespace tapestry
