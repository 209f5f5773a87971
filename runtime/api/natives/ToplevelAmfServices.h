#pragma once

#include "runtime/vm/builtins/PlayerAmf.h"

namespace tapestry {

class PlayerToplevel;

// The player's AMF hooks for the values of one toplevel: its movie clips (sprites of the display
// list), its API library's XML documents, and the content version given when made.
class ToplevelAmfServices final : public mvmplus::AmfPlayerServices {
public:
    ToplevelAmfServices(PlayerToplevel* toplevel, int32_t contentVersion)
        : m_toplevel(toplevel)
        , m_contentVersion(contentVersion)
    {
    }
    int32_t contentVersion() override { return m_contentVersion; }
    bool isMovieClip(mvmplus::BaseObject* object) override;
    bool isXmlDocument(mvmplus::BaseObject* object) override;
    mvmplus::Atom newXmlDocument(mvmplus::String* text) override;

private:
    PlayerToplevel* m_toplevel;
    int32_t m_contentVersion;
};

} // namespace tapestry
