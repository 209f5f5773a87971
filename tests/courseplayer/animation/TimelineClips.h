#pragma once

#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/PlayerToplevel.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <vector>

namespace tapestry::test {

// Script movie clips over the main timelines of generated movies of empty frames, for tests that
// need a clip whose frames can be gone to and whose frame scripts can be looked at. The clips'
// nodes are destroyed with this object.
class TimelineClips {
public:
    ~TimelineClips()
    {
        for (SObject* node : m_nodes)
            node->destroy();
    }

    MovieClipObject* clip(CorePlayer* player, PlayerToplevel* toplevel, int32_t frames)
    {
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kFileAttributes, moviefile::fileAttributesBody(0x08));
        for (int32_t i = 0; i < frames; ++i)
            file.tags().showFrame();
        file.tags().end();
        m_movies.push_back(file.serialize());
        auto* movie = new ScriptPlayer(player);
        movie->setHost(&m_host);
        movie->setRequestFlags(ScriptPlayer::kRequestStartAtOnce);
        movie->pushData(m_movies.back().data(), static_cast<int32_t>(m_movies.back().size()), true);
        movie->runToFrame(0);
        SObject* node = SObject::create(player);
        node->setThread(movie);
        m_nodes.push_back(node);
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::MovieClip);
        mvmplus::Atom argv[1] = { cls->toAtom() };
        return MovieClipObject::fromAtom(DisplayObject::constructForNode(cls, node, 0, argv));
    }

private:
    TimelineHost m_host;
    std::vector<std::vector<uint8_t>> m_movies;
    std::vector<SObject*> m_nodes;
};

} // namespace tapestry::test
