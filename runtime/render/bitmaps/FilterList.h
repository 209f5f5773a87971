#pragma once

#include "runtime/classic/ScriptArgs.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class BitmapFilter;

// The native record of an older-model filter object: the filter it owns.
class FilterScriptObject final : public ScriptNativeObject {
public:
    explicit FilterScriptObject(std::unique_ptr<BitmapFilter> filter);
    ~FilterScriptObject() override;
    BitmapFilter* filter() const { return m_filter.get(); }

private:
    std::unique_ptr<BitmapFilter> m_filter;
};

// The filters of a display object, in order: a doubly linked list through the filters' links. The
// list owns its filters.
struct FilterList {
    BitmapFilter* first = nullptr;
    BitmapFilter* last = nullptr;
    int32_t count = 0;

    FilterList() = default;
    FilterList(FilterList&& other) noexcept;
    FilterList& operator=(FilterList&& other) noexcept;
    ~FilterList() { clear(); }
    FilterList(const FilterList&) = delete;
    FilterList& operator=(const FilterList&) = delete;

    // Links the filter at the tail; the list takes it.
    void append(BitmapFilter* filter);
    // Deletes every filter and empties the list.
    void clear();
    // Replaces the filters with clones of other's, in order (nothing happens for the list itself).
    void assign(const FilterList& other);
    // The same list, or the same count and, pair by pair in order, the same kind and equal filters.
    bool equals(const FilterList& other) const;
    bool empty() const { return count == 0; }

    // The older model's array of filter objects: a new array holding, per filter in order, an object
    // that carries a clone of it.
    void toScriptArray(ScriptValue& out) const;
    // Deletes every filter, then appends a clone of the native filter of each element of an array
    // object that carries one; other elements are skipped.
    void setFromScriptArray(const ScriptValue& value);
};

} // namespace tapestry
