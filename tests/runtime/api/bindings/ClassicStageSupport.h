#pragma once

#include "runtime/classic/ScriptObject.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/movie/ClassicNodeLayer.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "tests/support/SinkSoundOutput.h"

#include <deque>
#include <functional>
#include <vector>

namespace tapestry::test {

// A stage display that shows one display list.
class OneListDisplay final : public PlayerDisplay {
public:
    explicit OneListDisplay(DisplayList* list)
        : m_list(list)
    {
    }
    void repaint() override { }
    DisplayList* displayList() const override { return m_list; }

private:
    DisplayList* m_list;
};

// A movie object the player's stage holds as its root movie (version 10, 12 frames a second).
class ScriptRootMovie final : public PlayerMovie {
public:
    explicit ScriptRootMovie(ScriptPlayer& movie)
        : m_movie(movie)
    {
    }
    int32_t getVersion() const override { return 10; }
    double frameRate() const override { return 12; }
    double framePeriod() const override { return 1000.0 / 12; }
    int32_t currentFrame() const override { return 1; }
    void stepFrame() override { }
    ScriptPlayer* scriptMovie() const override { return &m_movie; }

private:
    ScriptPlayer& m_movie;
};

// A display tree a test builds on a display list, as the older model's target paths walk it: the
// player answers through the node layer, and the nodes are taken down with the tree (children
// first). Clips get a timeline of their own; a level's root is its movie's root node.
class ClassicTree {
public:
    ClassicTree(CorePlayer& player, ClassicPlayer& classic)
        : m_player(player)
        , m_classic(classic)
    {
        m_player.setClassicDisplayLayer(&ClassicNodeLayer::shared());
    }
    ~ClassicTree()
    {
        for (auto each = m_nodes.rbegin(); each != m_nodes.rend(); ++each) {
            unlink(*each);
            releaseClipPeer(m_classic, *each);
            if (ScriptPlayer* movie = (*each)->movie(); movie && movie->rootObject() == *each)
                movie->setRootObject(nullptr);
            (*each)->destroy();
        }
        m_player.setClassicDisplayLayer(nullptr);
    }
    ClassicTree(const ClassicTree&) = delete;
    ClassicTree& operator=(const ClassicTree&) = delete;

    // The root node of a level of the list, showing the movie.
    SObject* level(DisplayList& list, int32_t number, ScriptPlayer& movie)
    {
        SObject* root = place(list.getRoot(), SCharacter::kMovieRoot, &movie, nullptr, false);
        root->setDepth(number);
        movie.setRootObject(root);
        return root;
    }
    // A node of the type under the parent (last of its children), named when a name is given.
    SObject* place(SObject* parent, int32_t type, ScriptPlayer* movie, const char* name, bool timeline = true)
    {
        m_characters.emplace_back();
        m_characters.back().type = type;
        SObject* node = SObject::create(&m_player);
        node->setCharacter(&m_characters.back());
        node->setMovie(movie);
        if (name)
            node->setInstanceName(name);
        if (timeline)
            node->setThread(new ScriptThread(&m_player));
        node->setParent(parent);
        if (SObject* last = parent->firstChild()) {
            while (last->nextSibling())
                last = last->nextSibling();
            last->setNextSibling(node);
        } else {
            parent->setFirstChild(node);
        }
        m_nodes.push_back(node);
        return node;
    }

private:
    static void unlink(SObject* node)
    {
        SObject* parent = node->parent();
        if (!parent)
            return;
        if (parent->firstChild() == node) {
            parent->setFirstChild(node->nextSibling());
        } else {
            for (SObject* each = parent->firstChild(); each; each = each->nextSibling()) {
                if (each->nextSibling() == node) {
                    each->setNextSibling(node->nextSibling());
                    break;
                }
            }
        }
        node->setNextSibling(nullptr);
        node->setParent(nullptr);
    }

    CorePlayer& m_player;
    ClassicPlayer& m_classic;
    std::deque<SCharacter> m_characters;
    std::vector<SObject*> m_nodes;
};

} // namespace tapestry::test
