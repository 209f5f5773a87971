#pragma once

#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <cstdint>

namespace tapestry {

// Singly linked lists of messages through their next links, oldest first, kept as head and tail
// arrays by the live delay tracker and the publish queue. Callers hold the owner's lock.
namespace messagelist {

inline void append(MediaMessage*& head, MediaMessage*& tail, MediaMessage* message)
{
    message->next = nullptr;
    if (tail)
        tail->next = message;
    else
        head = message;
    tail = message;
}

// Unlinks the head (the caller owns it); the tail is cleared with the last message.
inline MediaMessage* takeHead(MediaMessage*& head, MediaMessage*& tail)
{
    MediaMessage* taken = head;
    if (!taken)
        return nullptr;
    head = taken->next;
    taken->next = nullptr;
    if (!head)
        tail = nullptr;
    return taken;
}

inline void releaseAll(MediaMessage*& head, MediaMessage*& tail)
{
    while (MediaMessage* message = takeHead(head, tail))
        message->release();
}

// Over the lists that hold messages: largest tail timestamp minus smallest head timestamp; 0 when
// all are empty, 1 when the two are equal.
inline uint32_t span(MediaMessage* const* heads, MediaMessage* const* tails, int32_t count)
{
    bool any = false;
    uint32_t first = 0;
    uint32_t last = 0;
    for (int32_t index = 0; index < count; ++index) {
        if (!heads[index])
            continue;
        first = any ? std::min(first, heads[index]->timestamp()) : heads[index]->timestamp();
        last = any ? std::max(last, tails[index]->timestamp()) : tails[index]->timestamp();
        any = true;
    }
    if (!any)
        return 0;
    return last == first ? 1 : last - first;
}

inline double bytes(const MediaMessage* head)
{
    double total = 0;
    for (; head; head = head->next)
        total += head->length();
    return total;
}

// Tail minus head timestamp; 0 when empty, 1 when equal or the head's is 0xFFFFFFFF.
inline double listSpan(const MediaMessage* head, const MediaMessage* tail)
{
    if (!head)
        return 0;
    if (head->timestamp() == tail->timestamp() || head->timestamp() == 0xFFFFFFFFu)
        return 1;
    return double(tail->timestamp()) - double(head->timestamp());
}

} // namespace messagelist

} // namespace tapestry
