/*
 * Stores variable text by path and hands changes to the bound text fields once per tick.
 * setVariableText keeps the text and queues the path; update takes the queue and calls
 * variableChanged on the fields bound to each path. The fields are held as plain pointers and are
 * not owned, so a field has to unregister before it is destroyed.
 */
#include "runtime/player/BoundTextFields.h"

#include <algorithm>

namespace tapestry {

BoundTextFields::~BoundTextFields()
{
    for (auto& [path, fields] : m_fields) {
        // This runs while m_fields is being walked, so a forgetPlayer implementation must not call
        // add or remove.
        for (BoundTextField* field : fields)
            field->forgetPlayer();
    }
}

void BoundTextFields::add(const std::string& path, BoundTextField* field)
{
    if (path.empty() || !field)
        return;
    std::vector<BoundTextField*>& fields = m_fields[path];
    // Nothing checks for duplicates: a field added twice is listed twice, and remove takes out one
    // entry per call.
    fields.insert(fields.begin(), field);
}

void BoundTextFields::remove(const std::string& path, BoundTextField* field)
{
    auto entry = m_fields.find(path);
    if (entry == m_fields.end())
        return;
    std::vector<BoundTextField*>& fields = entry->second;
    auto it = std::find(fields.begin(), fields.end(), field);
    if (it == fields.end())
        return;
    fields.erase(it);
    // Dropping the empty list keeps empty() true exactly when no field is bound.
    if (fields.empty())
        m_fields.erase(entry);
}

std::vector<BoundTextField*> BoundTextFields::fieldsOf(const std::string& path) const
{
    auto entry = m_fields.find(path);
    return entry == m_fields.end() ? std::vector<BoundTextField*> {} : entry->second;
}

bool BoundTextFields::isStillBound(const std::string& path, const BoundTextField* field) const
{
    auto entry = m_fields.find(path);
    return entry != m_fields.end()
        && std::find(entry->second.begin(), entry->second.end(), field) != entry->second.end();
}

bool BoundTextFields::variableText(const std::string& path, std::string& out) const
{
    auto value = m_values.find(path);
    if (value == m_values.end())
        return false;
    out = value->second;
    return true;
}

void BoundTextFields::setVariableText(const std::string& path, const std::string& text)
{
    if (path.empty())
        return;
    m_values[path] = text;
    // A path is queued once per tick: setting it to "1" and then "2" leaves one entry, and the
    // fields are shown only "2".
    if (std::find(m_changed.begin(), m_changed.end(), path) == m_changed.end())
        m_changed.push_back(path);
}

void BoundTextFields::update()
{
    if (m_updating)
        return;
    m_updating = true;
    // A field that shows the text may set variables again: those wait for the next tick.
    std::vector<std::string> changed;
    changed.swap(m_changed);
    for (const std::string& path : changed) {
        std::string text;
        if (!variableText(path, text))
            continue;
        // The list is copied: a field may unbind itself while it takes the text.
        for (BoundTextField* field : fieldsOf(path)) {
            // An earlier field's variableChanged may have unbound this one, so the copied pointer
            // is looked up again before it is used.
            if (!isStillBound(path, field))
                continue;
            field->variableChanged(text.c_str());
        }
    }
    m_updating = false;
}

} // namespace tapestry
