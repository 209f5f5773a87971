// A field bound to a variable of the older scripting model: binding, the re-read at placement and
// after a rebuild, and the write of the initial text into a variable that does not exist yet.
#include "runtime/text/richedit/RichEdit.h"

namespace tapestry {

void RichEdit::unbindVariable()
{
    if (!m_variablePath.empty() && m_variableHost)
        m_variableHost->removeBoundField(m_variablePath);
    m_variablePath.clear();
}

void RichEdit::bindVariable()
{
    bool wasBound = !m_variablePath.empty();
    unbindVariable();
    if (m_variableHost && !m_variableName.empty())
        m_variablePath = m_variableHost->resolveVariablePath(m_variableName);
    if (!m_variablePath.empty())
        m_variableHost->addBoundField(m_variablePath);
    if (wasBound) {
        m_variableFirstSync = true;
        syncVariable();
    }
}

void RichEdit::setVariableName(const std::string& name)
{
    m_variableName = name;
    bindVariable();
}

void RichEdit::writeVariable()
{
    if (!m_variablePath.empty() && m_variableHost)
        m_variableHost->setVariableText(
            m_variablePath, (flags & kHtml) ? getHtmlText() : getTextRange(0, m_textLength, "\r"));
}

void RichEdit::syncVariable()
{
    if (m_syncingVariable)
        return;
    m_syncingVariable = true;
    std::string value;
    bool exists = !m_variablePath.empty() && m_variableHost && m_variableHost->variableText(m_variablePath, value);
    bool first = m_variableFirstSync;
    m_variableFirstSync = false;
    if (first && exists) {
        setHtmlText(value.c_str(), true);
        if (m_variableHost)
            m_variableHost->redrawOwner();
    }
    if (first && !exists && m_hasInitialText) {
        setHtmlText(m_initialText.c_str(), true);
        if (m_variableHost)
            m_variableHost->redrawOwner();
        if (!m_variablePath.empty()) {
            m_variableHost->setVariableText(m_variablePath, m_initialText);
        } else if (m_variableHost && m_variableHost->ownerNamed()) {
            // A named field keeps no copy: script reaches its text through the name.
            m_initialText.clear();
            m_hasInitialText = false;
        }
    }
    m_syncingVariable = false;
}

} // namespace tapestry
