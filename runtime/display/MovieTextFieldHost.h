#pragma once

#include "runtime/text/richedit/RichEdit.h"

#include <string>

namespace tapestry {

class NativeTextInput;
class PlayerBroadcasts;
class SObject;
class SecurityContext;
struct SCharacter;

// The interactive side of a placed edit-text node's field: its events go to the node's script
// object through the player's broadcasts, its links become URL requests of the node's movie, its
// clock is the player's, the native text-input controller is the one of the view that shows the
// node. The platform clipboard stays empty: nothing is stored and nothing can be pasted. Main thread
// only.
class MovieTextFieldHost final : public TextFieldHost {
public:
    explicit MovieTextFieldHost(SObject* node)
        : m_node(node)
    {
    }
    // The node is going away: every operation does nothing from now on.
    void forgetNode() { m_node = nullptr; }
    // The engine the host serves (the native controller is asked about it).
    void setField(const RichEdit* field) { m_field = field; }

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
    void dispatchScroll() override;
    bool syncDeviceMatrix() override;
    // The player's general clipboard, through the field's script object.
    bool storeRichTextCopy(int32_t start, int32_t end) override;
    void setClipboardText(const std::string& text) override;
    bool clipboardHasText() override;
    std::string clipboardText() override;

    // ---- The native text-input controller of the view that shows the node (none without one) ----
    bool hasNativeController() override { return nativeTextInput() != nullptr; }
    bool nativeEditorActive() override;
    bool nativeEditsField() override;
    bool reportCaretRect(const SRECT& box, bool notifyOnly) override;
    // The node's bounds on the stage, while it is under the display list's root.
    bool ownerStageRect(SRECT& out) override;
    void setNativeEditRect(const SRECT& rect) override;

    // The sandbox kind of the movie's security context.
    int32_t movieSandboxKind() override;
    bool usesCodePage() override;
    // A movie whose scripts run in the newer model: the flags of the running code of the player's
    // VM core (the core's own when no script runs).
    bool scriptCompatibilityFlags(uint32_t& flags) override;
    // The span ".rend.text.set" in the movie's security context.
    std::unique_ptr<Scope> enterImport() override;

    // ---- Images in the field's text ----
    // A movie of the older scripting model: a library image is placed as the character exported
    // under the source's name (a button, a sprite or a movie copy), an image file as an instance of
    // the placeholder sprite, among the field node's children at the first free depth from 0. An
    // image file's node is asked to load the file (a GET of the source into the node's target path,
    // in the movie's security context). A field of a movie whose scripts run in the newer model asks
    // its script object for an instance of the library class of the source's name, or a Loader of
    // the file.
    void* createImageNode(const ImageTag& image) override;
    // Pixels, through the older model's display properties.
    void moveImageNode(void* node, double x, double y) override;
    std::optional<std::string> imageNodeName(void* node) override;
    void removeImageNode(void* node, void* mask) override;
    void setImageNodeSize(void* node, int32_t width, int32_t height) override;
    bool imageNodeSize(void* node, int32_t& width, int32_t& height) override;
    void drawImageFrame(void* node, int32_t width, int32_t height) override;
    void scaleImageNode(void* node, double xPercent, double yPercent) override;
    // A placeholder sprite at the image's depth + 10000, named "clipper-o-Depth" and the image's
    // depth, filled with a white rectangle of the mask's size, becomes the image's mask.
    void* replaceImageMask(void* node, void* oldMask, const SRECT& rect) override;

    // The reserved empty sprite of the field's movie (id 65530, one frame) that holds loaded images
    // and masks; made on first use, null when the id holds another kind.
    SCharacter* placeholderCharacter();
    static constexpr int32_t kPlaceholderId = 65530;

private:
    PlayerBroadcasts* broadcasts() const;
    NativeTextInput* nativeTextInput() const;
    // Places the character at the depth among the field node's children (the object there is
    // removed first); null when that fails.
    SObject* placeChild(SCharacter* character, int32_t depth, const char* name);
    // The field node's child that is the node (null when it is not one of them).
    SObject* childOf(void* node) const;
    // Removes a child of the field node with its subtree.
    void removeChild(SObject* child);
    // Two of the older model's display properties of an image node (ClipProperties indexes).
    void setProperties(void* node, int32_t first, double a, int32_t second, double b);
    // Submits the load of an image file into its holder.
    // The image file loads into its holder (once its site's policy files were read, when the image
    // asks for that).
    void loadImageFile(SObject* holder, const std::string& url, bool checkPolicyFile);
    // The security context of the field's movie (null when it has none).
    SecurityContext* securityContext() const;

    SObject* m_node;
    const RichEdit* m_field = nullptr;
};

} // namespace tapestry
