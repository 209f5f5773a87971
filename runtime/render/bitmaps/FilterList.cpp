/*
 * Keeps filters in a linked list that owns them and converts it to and from script arrays. Copies
 * go through clone(), so lists and script objects never share a filter, while moves hand over the
 * whole chain. The links sit in the filters themselves, so a filter can be in only one list at a
 * time.
 */
#include "runtime/render/bitmaps/FilterList.h"

#include "runtime/render/bitmaps/BitmapFilter.h"

namespace tapestry {

FilterScriptObject::FilterScriptObject(std::unique_ptr<BitmapFilter> filter)
    : m_filter(std::move(filter))
{
}

FilterScriptObject::~FilterScriptObject() = default;

FilterList::FilterList(FilterList&& other) noexcept
    : first(other.first)
    , last(other.last)
    , count(other.count)
{
    // The source must end up empty, or its destructor would delete the filters taken here.
    other.first = other.last = nullptr;
    other.count = 0;
}

FilterList& FilterList::operator=(FilterList&& other) noexcept
{
    if (this != &other) {
        // Frees the filters held so far before their pointers are overwritten; on self-assignment
        // this would destroy the list being moved.
        clear();
        first = other.first;
        last = other.last;
        count = other.count;
        other.first = other.last = nullptr;
        other.count = 0;
    }
    return *this;
}

void FilterList::append(BitmapFilter* filter)
{
    filter->next = nullptr;
    filter->previous = last;
    if (last)
        last->next = filter;
    else
        first = filter;
    last = filter;
    ++count;
}

void FilterList::clear()
{
    for (BitmapFilter* filter = first; filter;) {
        // The link lives in the filter, so it is read before the delete.
        BitmapFilter* next = filter->next;
        delete filter;
        filter = next;
    }
    first = last = nullptr;
    count = 0;
}

void FilterList::assign(const FilterList& other)
{
    // Without this test, clear() would delete the very filters to be cloned.
    if (&other == this)
        return;
    clear();
    for (const BitmapFilter* filter = other.first; filter; filter = filter->next)
        append(filter->clone().release());
}

bool FilterList::equals(const FilterList& other) const
{
    if (&other == this)
        return true;
    if (count != other.count)
        return false;
    for (const BitmapFilter *a = first, *b = other.first; a && b; a = a->next, b = b->next) {
        // The kinds are compared first, so equals() only meets a filter with the same typeId().
        if (a->typeId() != b->typeId() || !a->equals(*b))
            return false;
    }
    return true;
}

void FilterList::toScriptArray(ScriptValue& out) const
{
    std::vector<ScriptValue> elements;
    elements.reserve(static_cast<size_t>(count));
    for (const BitmapFilter* filter = first; filter; filter = filter->next)
        elements.push_back(ScriptValue::object(std::make_shared<FilterScriptObject>(filter->clone())));
    out = ScriptValue::array(std::move(elements));
}

void FilterList::setFromScriptArray(const ScriptValue& value)
{
    // Clearing comes before the type test, so a value that is not an object leaves the list empty.
    clear();
    if (!value.isObject())
        return;
    for (const ScriptValue& element : value.elements) {
        auto* object = dynamic_cast<const FilterScriptObject*>(element.native.get());
        if (object && object->filter())
            append(object->filter()->clone().release());
    }
}

} // namespace tapestry
