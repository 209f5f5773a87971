/*
 * Keeps the lock-guarded list of pools made from a compiled-in block, and an atomic pointer to the
 * table of referenced blocks.
 */
#include "runtime/vm/core/AotInfoRecord.h"

#include <algorithm>
#include <atomic>

namespace mvmplus {

namespace {

constinit AotRecordTable s_emptyTable {};
// Starts at an empty table, and setReferencedAbcTable maps null back to it, so readers can use the
// pointer without a null test.
std::atomic<const AotRecordTable*> s_referencedTable { &s_emptyTable };

} // namespace

void AotPoolList::add(PoolObject* pool, MvmCore* core)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.push_back({ pool, core });
}

void AotPoolList::remove(PoolObject* pool)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_entries, [pool](const Entry& entry) { return entry.pool == pool; });
}

PoolObject* AotPoolList::poolFor(const MvmCore* core) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Searches from the back, so the newest of several pools for one core is found.
    auto found
        = std::find_if(m_entries.rbegin(), m_entries.rend(), [core](const Entry& entry) { return entry.core == core; });
    return found == m_entries.rend() ? nullptr : found->pool;
}

size_t AotPoolList::count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

void setReferencedAbcTable(const AotRecordTable* table) { s_referencedTable.store(table ? table : &s_emptyTable); }

const AotRecordTable* referencedAbcTable() { return s_referencedTable.load(); }

} // namespace mvmplus
