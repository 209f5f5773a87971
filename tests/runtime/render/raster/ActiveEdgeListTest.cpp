#include "runtime/render/raster/ActiveEdgeList.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tapestry {
namespace {

// The active list as a doubly linked list, with the walk and the insertion sort done node by node:
// the order the array list must give, equal x included. The list keeps copies of the records, so
// the test tells them apart by an id held in ymax (the list does not read it) and keeps the x of
// each id in its own record, which the walked list's nodes point to.
class WalkedList {
public:
    void add(RActiveEdge* edge, RActiveEdge*& searchFrom)
    {
        Node* node = &m_nodes.emplace_back(Node { edge, nullptr, nullptr });
        Node* at = searchFrom ? find(searchFrom) : m_head;
        searchFrom = edge;
        if (!at) {
            linkAfter(node, nullptr);
            return;
        }
        if (at->edge->x < edge->x) {
            while (at->edge->x < edge->x && at->next)
                at = at->next;
        } else {
            while (at->prev && at->edge->x > edge->x)
                at = at->prev;
        }
        linkAfter(node, edge->x >= at->edge->x ? at : at->prev);
    }
    void sort()
    {
        Node* node = m_head ? m_head->next : nullptr;
        while (node) {
            Node* following = node->next;
            if (node->edge->x < node->prev->edge->x) {
                Node* at = node->prev;
                unlink(node);
                while (at && at->edge->x > node->edge->x)
                    at = at->prev;
                linkAfter(node, at);
            }
            node = following;
        }
    }
    void remove(RActiveEdge* edge) { unlink(find(edge)); }
    std::vector<int32_t> order() const
    {
        std::vector<int32_t> ids;
        for (Node* node = m_head; node; node = node->next)
            ids.push_back(node->edge->ymax);
        return ids;
    }

private:
    struct Node {
        RActiveEdge* edge;
        Node* next;
        Node* prev;
    };
    Node* find(RActiveEdge* edge)
    {
        for (Node* node = m_head; node; node = node->next) {
            if (node->edge == edge)
                return node;
        }
        return nullptr;
    }
    void linkAfter(Node* node, Node* at)
    {
        node->prev = at;
        node->next = at ? at->next : m_head;
        if (node->next)
            node->next->prev = node;
        if (at)
            at->next = node;
        else
            m_head = node;
    }
    void unlink(Node* node)
    {
        if (node->prev)
            node->prev->next = node->next;
        else
            m_head = node->next;
        if (node->next)
            node->next->prev = node->prev;
        node->next = node->prev = nullptr;
    }
    std::vector<Node> m_nodes = [] {
        std::vector<Node> nodes;
        nodes.reserve(1 << 16);
        return nodes;
    }();
    Node* m_head = nullptr;
};

std::vector<int32_t> orderOf(const ActiveEdgeList& list)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.size(); ++i) {
        ids.push_back(list.edge(i).ymax);
        EXPECT_EQ(list.x(i), list.edge(i).x);
    }
    return ids;
}

// Rows of buckets added to a list whose edges moved since the last sort, few x values so that
// many edges share one, some edges jumping far and some leaving: after every bucket and every
// sort the list holds the edges in the walked list's order. Some rows take two buckets before their
// pass (as a band's first row does), some none, and some steps move no edge (the sort then moves
// nothing and the pass only leaves the places of leaving edges). The buckets are placed while the
// edges that left in the pass before still hold their places, in runs where many leave. The sort
// marks the edges to move both ways (the wide way only where the processor has it). The long lists
// of the last cases, most of whose edges move, are dealt out by x before their moves.
TEST(ActiveEdgeList, PlacesAndSortsEdgesAsTheWalkAlongTheListDoes)
{
    struct Case {
        int32_t xRange;
        int32_t bucketMax;
        int32_t rows;
        uint32_t leaveOneIn;
    };
    for (const Case& c :
        { Case { 8, 6, 300, 20 }, Case { 64, 20, 300, 20 }, Case { 4096, 40, 200, 20 }, Case { 3, 200, 40, 20 },
            Case { 5, 30, 300, 3 }, Case { 2000, 30, 300, 2 }, Case { 4096, 900, 16, 20 }, Case { 40, 900, 16, 20 } })
        for (const bool wide : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.xRange << " " << c.leaveOneIn << (wide ? " wide" : " narrow"));
            std::mt19937 random(static_cast<uint32_t>(c.xRange));
            std::vector<RActiveEdge> records(static_cast<size_t>(2 * c.bucketMax * c.rows));
            size_t used = 0;
            ActiveEdgeList list;
            list.setWideMarks(wide);
            WalkedList walked;
            for (int32_t row = 0; row < c.rows; ++row) {
                const int32_t buckets = row % 3 == 0 ? 0 : row % 5 == 0 ? 2 : 1;
                for (int32_t bucket = 0; bucket < buckets; ++bucket) {
                    int32_t count = static_cast<int32_t>(random() % static_cast<uint32_t>(c.bucketMax + 1));
                    RActiveEdge* searchFrom = nullptr;
                    for (int32_t i = 0; i < count; ++i) {
                        RActiveEdge* edge = &records[used];
                        edge->ymax = static_cast<int32_t>(used++);
                        edge->x = static_cast<int32_t>(random() % static_cast<uint32_t>(c.xRange));
                        list.addFromBucket(*edge);
                        walked.add(edge, searchFrom);
                    }
                    list.endBucket();
                    ASSERT_EQ(orderOf(list), walked.order()) << "row " << row << " after its bucket";
                }
                list.sort();
                walked.sort();
                ASSERT_EQ(orderOf(list), walked.order()) << "row " << row << " after the sort";
                // The step: most edges move a little, a few far (none on every fourth row); about one
                // in leaveOneIn leaves.
                const bool still = row % 4 == 0;
                std::vector<RActiveEdge*> leaving;
                list.pass([&](RActiveEdge& edge) {
                    RActiveEdge* record = &records[static_cast<size_t>(edge.ymax)];
                    uint32_t r = random();
                    if (r % c.leaveOneIn == 0) {
                        leaving.push_back(record);
                        return false;
                    }
                    int32_t step = r % 7 == 0 ? static_cast<int32_t>(r % static_cast<uint32_t>(c.xRange)) - c.xRange / 2
                                              : static_cast<int32_t>(r % 5) - 2;
                    edge.x += still ? 0 : step;
                    record->x = edge.x;
                    return true;
                });
                for (RActiveEdge* edge : leaving)
                    walked.remove(edge);
                // Settled in a copy, so that the next bucket meets the leaving edges in their places.
                ActiveEdgeList settled = list;
                settled.settle();
                ASSERT_EQ(orderOf(settled), walked.order()) << "row " << row << " after the step";
            }
        }
}

} // namespace
} // namespace tapestry
