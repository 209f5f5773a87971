#pragma once

#include "runtime/player/ClassicDisplayLayer.h"

namespace tapestry {

// The older model's display objects as display nodes (SObject): a node's security context is its
// movie's in the player's table, its content version its movie's (the player's without a movie),
// its character type its kind (-1 without a character), and its clip event mask is kept on its
// timeline (ScriptThread::cachedEventMask), where the frame loop's timeline host reads it; a node
// without a timeline keeps none. Its linkage name is its character's export name, and its instance
// name its own (given or made at placement). A level's root node is the node at the level's depth
// under the stage root (a stage video's hidden node is none); target paths leave the stage root out
// of every walk, and a clip's path text is its TargetPath. One shared, stateless layer.
class ClassicNodeLayer final : public ClassicDisplayLayer {
public:
    static ClassicNodeLayer& shared();

    SecurityContext* clipSecurityContext(const void* displayObject) override;
    int32_t clipContentVersion(void* displayObject) override;
    int32_t clipCharacterType(void* displayObject) override;
    void storeClipEventMask(void* displayObject, uint32_t mask) override;
    bool setMovieSorting(void* displayObject, bool sorting) override;
    const char* clipLinkageName(void* displayObject) override;
    bool clipHasInstanceName(void* displayObject) override;
    void* levelRoot(CorePlayer& player, int32_t level) override;
    void* clipParent(void* displayObject) override;
    void* clipRoot(void* displayObject) override;
    bool clipLocksRoot(void* displayObject) override;
    void* clipChild(void* displayObject, const std::function<bool(const char*)>& nameMatches) override;
    bool clipHasTimeline(void* displayObject) override;
    std::string clipTargetPath(const void* displayObject, char separator) override;
    const ScriptPlayer* clipMovie(const void* displayObject) override;
    void* contextRoot(SecurityContext* context) override;
    void* treeRoot(void* displayObject) override;
    bool clipLocksRootForLoads(void* displayObject) override;
    bool timelinePath(void* displayObject, TimelinePath* out) override;
    void setDisplayProperty(ClassicPlayer& classic, void* displayObject, int32_t index, ScriptAtom value) override;
};

} // namespace tapestry
