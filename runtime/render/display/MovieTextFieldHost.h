#pragma once

#include "runtime/text/richedit/RichEdit.h"

#include <string>

namespace tapestry {

class PlayerBroadcasts;
class SObject;

// The interactive side of a placed edit-text node's field: its events go to the node's script
// object through the player's broadcasts, its links become URL requests of the node's movie, its
// clock is the player's. The platform clipboard stays empty: nothing is stored and nothing can be
// pasted. Main thread only.
class MovieTextFieldHost final : public TextFieldHost {
public:
    explicit MovieTextFieldHost(SObject* node)
        : m_node(node)
    {
    }
    // The node is going away: every operation does nothing from now on.
    void forgetNode() { m_node = nullptr; }

    bool hasScriptObject() override;
    void dispatchLinkEvent(const std::string& text) override;
    bool dispatchTextInput(const std::string& text) override;
    void dispatchInteractionModeChange() override;
    // A GET request of the address for the target, in the security context of the node's movie,
    // marked as started by the user.
    void submitLinkRequest(const std::string& url, const std::string& target) override;
    int64_t playerTimeMs() override;
    void redrawOwner() override;
    void dispatchChange() override;

private:
    PlayerBroadcasts* broadcasts() const;

    SObject* m_node;
};

} // namespace tapestry
