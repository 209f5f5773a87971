#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace tapestry {

// A text field showing a variable of the older scripting model.
class BoundTextField {
public:
    virtual ~BoundTextField() = default;
    // The variable now holds this text: the field shows it.
    virtual void variableChanged(const char* text) = 0;
    // The player is going away: the field must not reach its table again.
    virtual void forgetPlayer() = 0;
    // The field's display node (focus moves to it by its variable), null when it has none.
    virtual void* displayObject() const { return nullptr; }
};

// The player's text fields bound to variables, by absolute variable path ("_level0/a:v"), with the
// variables' text and the variables changed since the last tick. The older model keeps no clip
// members, so the variables text fields read and write are kept here by path. Main thread only.
class BoundTextFields {
public:
    BoundTextFields() = default;
    ~BoundTextFields();
    BoundTextFields(const BoundTextFields&) = delete;
    BoundTextFields& operator=(const BoundTextFields&) = delete;

    // Registers the field under the path (the latest first); an empty path registers nothing.
    void add(const std::string& path, BoundTextField* field);
    // Unregisters the field from the path; a field not registered there changes nothing.
    void remove(const std::string& path, BoundTextField* field);
    bool empty() const { return m_fields.empty(); }
    // The fields registered under the path, latest first.
    std::vector<BoundTextField*> fieldsOf(const std::string& path) const;

    // The variable's text; false when the variable does not exist.
    bool variableText(const std::string& path, std::string& out) const;
    // Sets the variable; the fields bound to it show the text at the next tick.
    void setVariableText(const std::string& path, const std::string& text);

    // The tick's update: every field bound to a changed variable shows its text; then the table of
    // changed variables is empty. A call made while one runs returns at once.
    void update();

private:
    bool isStillBound(const std::string& path, const BoundTextField* field) const;

    std::unordered_map<std::string, std::vector<BoundTextField*>> m_fields;
    std::unordered_map<std::string, std::string> m_values;
    std::vector<std::string> m_changed;
    bool m_updating = false;
};

} // namespace tapestry
