#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {

// The course test kit's frame XML: the frame data file of a course, built section by section. The
// sections the frame hands to its managers (control layouts, string tables, options) and its
// layouts are always written, empty when nothing was added, unless a test leaves one out; other
// sections (navigation, transcripts, glossary ...) are added as written.
class FrameXml {
public:
    FrameXml& attribute(const std::string& name, const std::string& value)
    {
        m_attributes += " " + name + "='" + value + "'";
        return *this;
    }
    // A control layout; its controls are made with control().
    FrameXml& controlLayout(const std::string& name, const std::string& controls)
    {
        m_controlLayouts += "<control_layout name='" + name + "'>" + controls + "</control_layout>";
        return *this;
    }
    // A string table of (id, text) pairs, in order.
    FrameXml& stringTable(const std::string& name, const std::vector<std::pair<std::string, std::string>>& strings)
    {
        m_stringTables += "<string_table name='" + name + "'>";
        for (const auto& [id, text] : strings)
            m_stringTables += "<string id='" + id + "'>" + text + "</string>";
        m_stringTables += "</string_table>";
        return *this;
    }
    // An option group; its options and lists are made with option() and optionList().
    FrameXml& optionGroup(const std::string& name, const std::string& content)
    {
        m_optionGroups += "<optiongroup name='" + name + "'><options>" + content + "</options></optiongroup>";
        return *this;
    }
    FrameXml& layout(const std::string& name, const std::string& stringTable, const std::string& controlLayout)
    {
        m_layouts
            += "<layout name='" + name + "' string_table='" + stringTable + "' controllayout='" + controlLayout + "'/>";
        return *this;
    }
    // Any further section, written after the others in the order added.
    FrameXml& section(const std::string& markup)
    {
        m_extra += markup;
        return *this;
    }
    // Leaves out one of "control_layouts", "string_tables", "control_options" or "layouts".
    FrameXml& without(const std::string& name)
    {
        m_left.push_back(name);
        return *this;
    }

    std::string str() const
    {
        std::string out = "<frame" + m_attributes + ">";
        out += part("control_layouts", m_controlLayouts);
        out += part("string_tables", m_stringTables);
        out += part("control_options", "<optiongroups>" + m_optionGroups + "</optiongroups>");
        out += part("layouts", m_layouts);
        return out + m_extra + "</frame>";
    }

    // <control name='...' enabled='...'>, with its sub-controls when given.
    static std::string control(const std::string& name, const std::string& enabled, const std::string& children = "")
    {
        std::string out = "<control name='" + name + "' enabled='" + enabled + "'>";
        if (!children.empty())
            out += "<controls>" + children + "</controls>";
        return out + "</control>";
    }
    // <option name='...' value='...'>, with its inner markup (sub-options are wrapped in <options>).
    static std::string option(const std::string& name, const std::string& value, const std::string& subOptions = "",
        const std::string& inner = "")
    {
        std::string out = "<option name='" + name + "' value='" + value + "'>";
        if (!subOptions.empty())
            out += "<options>" + subOptions + "</options>";
        return out + inner + "</option>";
    }
    static std::string optionList(const std::string& name, const std::string& items)
    {
        return "<optionlist name='" + name + "'><listitems>" + items + "</listitems></optionlist>";
    }
    static std::string listItem(
        const std::string& name, const std::string& value, const std::string& group, const std::string& properties = "")
    {
        return "<item name='" + name + "' value='" + value + "' group='" + group + "'>" + properties + "</item>";
    }
    // <properties> of (name, value) pairs.
    static std::string properties(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        std::string out = "<properties>";
        for (const auto& [name, value] : pairs)
            out += "<property name='" + name + "' value='" + value + "'/>";
        return out + "</properties>";
    }

private:
    std::string part(const std::string& name, const std::string& content) const
    {
        for (const std::string& left : m_left)
            if (left == name)
                return "";
        return "<" + name + ">" + content + "</" + name + ">";
    }

    std::string m_attributes;
    std::string m_controlLayouts;
    std::string m_stringTables;
    std::string m_optionGroups;
    std::string m_layouts;
    std::string m_extra;
    std::vector<std::string> m_left;
};

} // namespace tapestry::test
