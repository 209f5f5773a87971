/*
 * Swaps a parent's child chain for an empty one and later merges the two chains by walking them
 * side by side in depth order. beginRebuild pushes an entry with the old chain onto the slot's
 * stack, and mergeRebuild works on the top entry and pops it, so the calls must pair up and nest.
 * Between them the parent's live chain holds what the replay places. The saved nodes hang only
 * from the entry, so rootEntries must follow each push and pop to keep the collector's view of the
 * stack current.
 */
#include "runtime/movie/TimelineRebuild.h"

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

namespace {

bool sameMatrix(const MATRIX& a, const MATRIX& b)
{
    if (a.tx != b.tx || a.ty != b.ty)
        return false;
    if (a.isFloatForm() == b.isFloatForm()) {
        if (a.isFloatForm())
            return a._fp.a == b._fp.a && a._fp.b == b._fp.b && a._fp.c == b._fp.c && a._fp.d == b._fp.d;
        return a._fixed.a == b._fixed.a && a._fixed.b == b._fixed.b && a._fixed.c == b._fixed.c
            && a._fixed.d == b._fixed.d;
    }
    // With one matrix in fixed and one in float form, copies are converted, so the nodes' own
    // matrices keep their form.
    MATRIX fa = a;
    MATRIX fb = b;
    if (!fa.isFloatForm())
        fa.toFloat();
    if (!fb.isFloatForm())
        fb.toFloat();
    return fa._fp.a == fb._fp.a && fa._fp.b == fb._fp.b && fa._fp.c == fb._fp.c && fa._fp.d == fb._fp.d;
}

bool sameColorTransform(const ColorTransform& a, const ColorTransform& b)
{
    return a.flags == b.flags && a.alphaMultiplier == b.alphaMultiplier && a.alphaOffset == b.alphaOffset
        && a.redMultiplier == b.redMultiplier && a.redOffset == b.redOffset && a.greenMultiplier == b.greenMultiplier
        && a.greenOffset == b.greenOffset && a.blueMultiplier == b.blueMultiplier && a.blueOffset == b.blueOffset;
}

// Gives 0 for a node without a character or without an owner. Such a node fails the tests for
// version 6 and up in the merge and passes the one for version 8 and below.
int32_t movieVersionOf(const SObject& node)
{
    const SCharacter* character = node.character();
    return character && character->owner ? node.getVersion() : 0;
}

bool isSpriteLike(int32_t kind) { return kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy; }

} // namespace

TimelineRebuild::TimelineRebuild(CorePlayer* player)
    : m_player(player)
{
}

TimelineRebuild::~TimelineRebuild()
{
    for (tbgc::GCRoot* root : m_roots)
        delete root;
}

// The root points straight into the vector's storage, which a push may move and a pop shortens, so
// address and size are set anew each time. The root is made when a stack first has entries and a
// collector exists; for an empty stack it is kept but covers nothing.
void TimelineRebuild::rootEntries()
{
    for (int32_t slot = 0; slot < 2; ++slot) {
        std::vector<Entry>& stack = m_stacks[slot];
        if (!m_roots[slot] && m_player && m_player->gc() && !stack.empty())
            m_roots[slot] = new tbgc::GCRoot(m_player->gc(), stack.data(), stack.size() * sizeof(Entry));
        else if (m_roots[slot] && !stack.empty())
            m_roots[slot]->set(stack.data(), stack.size() * sizeof(Entry));
        else if (m_roots[slot])
            m_roots[slot]->set(nullptr, 0);
    }
}

SObject* TimelineRebuild::topParent(int32_t slot) const
{
    const std::vector<Entry>& stack = m_stacks[slot & 1];
    return stack.empty() ? nullptr : stack.back().parent;
}

void TimelineRebuild::setTextFieldCreated(int32_t slot)
{
    std::vector<Entry>& stack = m_stacks[slot & 1];
    if (!stack.empty())
        stack.back().textFieldCreated = true;
}

bool TimelineRebuild::samePlacement(const SObject& a, const SObject& b)
{
    return sameMatrix(a.matrix(), b.matrix()) && sameColorTransform(a.colorTransform(), b.colorTransform());
}

void TimelineRebuild::beginRebuild(SObject* parent, int32_t slot)
{
    // A null parent is pushed as well, so that the matching mergeRebuild has an entry to pop.
    Entry entry { parent, nullptr, false };
    if (parent) {
        entry.savedChildren = parent->firstChild();
        parent->setFirstChild(nullptr);
        parent->invalidateChildArray();
    }
    m_stacks[slot & 1].push_back(entry);
    rootEntries();
}

// Walks the saved chain (o) against the replayed chain (n) and leaves the result in the parent's
// live chain. An empty stack makes it a no-op.
void TimelineRebuild::mergeRebuild(int32_t slot)
{
    std::vector<Entry>& stack = m_stacks[slot & 1];
    if (stack.empty())
        return;
    m_rebuilding = true;
    SObject* parent = stack.back().parent;
    if (!parent) {
        stack.pop_back();
        rootEntries();
        m_rebuilding = false;
        return;
    }
    using Ops = DisplayListOperations;
    DisplayList* list = parent->getDisplayList();
    bool laterRules = m_player && m_player->getContentVersion() > 9;
    // The old chain is read through the entry, which stays rooted for the collector while nodes are
    // removed.
    auto popSaved = [&stack]() {
        SObject* o = stack.back().savedChildren;
        stack.back().savedChildren = o->nextSibling();
        o->setNextSibling(nullptr);
        return o;
    };
    // An old node leaves: it passes through the chain's head so that a removal with unload handlers
    // leaves it at its unload depth.
    auto removeSaved = [&](SObject* o) {
        Ops::linkBefore(parent, o, parent->firstChild());
        Ops::unlinkObject(m_player, parent, nullptr, list);
    };
    SObject* n = parent->firstChild();
    // Decides where a script-depth object goes back: before n while this is true, after n once a
    // node has been passed or kept.
    bool first = true;
    while (SObject* o = stack.back().savedChildren) {
        // Such objects have no counterpart in the replay and keep their place among their
        // neighbours. If the old chain is A, S and the replay made A again, A is kept and becomes
        // n, and S is then linked right after it.
        if (o->depth() == Ops::kScriptDepth) {
            popSaved();
            if (first || !n) {
                Ops::linkBefore(parent, o, n);
            } else {
                Ops::linkBefore(parent, o, n->nextSibling());
                n = o;
            }
            first = false;
            continue;
        }
        if (!n || o->depth() < n->depth()) {
            popSaved();
            // The old node has no counterpart at its depth. The unsigned cast makes negative
            // depths large, so depth 5 is removed while 0x4000 and -1 stay in the chain.
            if (static_cast<uint32_t>(o->depth()) < 0x4000) {
                removeSaved(o);
                // After a removal, a script-depth object that follows goes before n for content
                // versions above 9 and after n for lower ones.
                first = laterRules;
            } else {
                Ops::linkBefore(parent, o, n);
                n = o;
                first = false;
            }
            continue;
        }
        if (o->depth() == n->depth()) {
            // A difference in visibility counts only if the old node carries kVisibleProperty.
            bool changed = !samePlacement(*o, *n)
                || ((o->flags() & Ops::kVisibleProperty) && ((o->flags() ^ n->flags()) & SObject::kVisible));
            bool sameCharacter = o->character() == n->character() && o->morphRatio() == n->morphRatio()
                && (o->flags() & Ops::kPlacedByScript) == (n->flags() & Ops::kPlacedByScript)
                && o->clipDepth() == n->clipDepth();
            bool survives;
            if (sameCharacter) {
                int32_t kind = o->kind();
                // A moved sprite survives and can take the new placement, whereas a moved shape is
                // replaced by the replayed node. Buttons, edit texts and videos are treated like
                // sprites from movie version 6 on.
                bool keepsState = kind == SCharacter::kSprite
                    || (movieVersionOf(*o) >= 6
                        && (kind == SCharacter::kButton || kind == SCharacter::kEditText
                            || kind == SCharacter::kVideo));
                survives = !changed || keepsState;
            } else {
                // Different characters can still match when both nodes are sprite-like; the clip
                // depth is not compared in this case.
                survives = isSpriteLike(o->kind()) && isSpriteLike(n->kind()) && o->morphRatio() == n->morphRatio()
                    && (o->flags() & Ops::kPlacedByScript) == (n->flags() & Ops::kPlacedByScript);
            }
            if (survives) {
                // A node under script control keeps the position, colour and visibility it has
                // now.
                if (changed && !(o->flags() & Ops::kScriptControlled)) {
                    o->invalidate(SObject::kNeedsRedraw);
                    o->setVisible(n->isVisible());
                    o->setMatrix(n->matrix());
                    o->setColorTransform(n->colorTransform());
                }
                // The placement's blend mode, filters and surface modes, unless script code
                // controls the old node (movies of version 8 and below always take them).
                if (!(o->flags() & Ops::kScriptControlled) || movieVersionOf(*o) <= 8) {
                    if (o->blendMode() != n->blendMode()) {
                        o->setBlendMode(n->blendMode());
                        o->invalidate(SObject::kNeedsRedraw);
                    }
                    if (o->setFilters(n->filters()))
                        o->invalidate(SObject::kNeedsRedraw);
                    Ops::takeSurfaceModes(m_player, o, n);
                }
                // The successor is read before n is unlinked, because it marks the place where the
                // old node goes in.
                SObject* after = n->nextSibling();
                // The player's flag is on just for this unlink, and its former value is put back
                // so that an enclosing merge keeps its own setting.
                bool merging = m_player && m_player->mergingRebuild();
                if (m_player)
                    m_player->setMergingRebuild(true);
                Ops::unlinkObject(m_player, parent, Ops::previousSibling(parent, n), list);
                if (m_player)
                    m_player->setMergingRebuild(merging);
                popSaved();
                Ops::linkBefore(parent, o, after);
                n = o;
            } else {
                // The replayed node wins: it is initialised and stays, and the old one is removed.
                Ops::initPlacedObject(m_player, n);
                popSaved();
                removeSaved(o);
                n = n->nextSibling();
            }
            first = false;
            continue;
        }
        // The replay has a node at a depth the old chain lacks. The old node is not popped, so the
        // next pass compares it with the following n.
        Ops::initPlacedObject(m_player, n);
        n = n->nextSibling();
        first = false;
    }
    // The saved chain is used up, so whatever is left from n on stays. This n may also be an old
    // node that was just kept.
    for (; n; n = n->nextSibling())
        Ops::initPlacedObject(m_player, n);
    // The flag is read now because the entry is gone after the pop, while the fields can be
    // synchronised only once the chain is complete.
    bool textFieldCreated = stack.back().textFieldCreated;
    stack.pop_back();
    rootEntries();
    m_rebuilding = false;
    // Fields made by the replay did not read their variables: every field under the parent does now.
    if (textFieldCreated)
        SObject::syncTextFieldVariables(parent);
}

} // namespace tapestry
