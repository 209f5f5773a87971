/*
 * Blocks a thread in poll over a linked list of nodes until one is readable. Each wait numbers the
 * nodes, polls those that have a descriptor, then lets the first ready one consume its event and
 * returns its number. A wake pipe sits in the list like a socket, so a byte written by another
 * thread ends the wait.
 */
#include "runtime/foundation/platform/SocketWaitSet.h"

#include "runtime/foundation/platform/UdpSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace tapestry {

int SocketWaitNode::descriptor() const { return m_socket ? m_socket->descriptor() : -1; }

WakePipeNode::WakePipeNode()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
        m_readFd = fds[0];
        m_writeFd = fds[1];
    }
}

WakePipeNode::~WakePipeNode()
{
    if (m_readFd)
        ::close(m_readFd);
    if (m_writeFd)
        ::close(m_writeFd);
}

bool WakePipeNode::consume()
{
    char byte;
    // Takes one byte only, so three wakes end three waits.
    return ::read(m_readFd, &byte, 1) == 1;
}

bool WakePipeNode::wake()
{
    char byte = 0;
    return ::write(m_writeFd, &byte, 1) == 1;
}

void SocketWaitSet::add(SocketWaitSetNode* node)
{
    node->next = nullptr;
    SocketWaitSetNode** link = &m_head;
    while (*link)
        link = &(*link)->next;
    *link = node;
}

bool SocketWaitSet::remove(SocketWaitSetNode* node)
{
    // link is the pointer that leads to the node, so removing the head needs no special case.
    for (SocketWaitSetNode** link = &m_head; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return true;
        }
    }
    return false;
}

int32_t SocketWaitSet::wait(int32_t timeoutMs, bool* error)
{
    *error = false;
    std::vector<pollfd> waits;
    std::vector<SocketWaitSetNode*> nodes;
    int32_t count = 0;
    for (SocketWaitSetNode* node = m_head; node; node = node->next) {
        // Nodes without a descriptor are counted too: if the first of two has none, the second is
        // still 2.
        node->ordinal = ++count;
        int fd = node->descriptor();
        if (fd < 0)
            continue;
        waits.push_back({ fd, POLLIN, 0 });
        nodes.push_back(node);
    }
    int ready;
    do
        ready = poll(waits.data(), waits.size(), timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        *error = true;
        return 0;
    }
    if (ready == 0)
        return 0;
    for (size_t i = 0; i < waits.size(); ++i) {
        // Error and hang-up bits, which poll reports unasked, count as ready too.
        if (waits[i].revents) {
            if (nodes[i]->consume())
                return nodes[i]->ordinal;
            break;
        }
    }
    *error = true;
    return 0;
}

} // namespace tapestry
