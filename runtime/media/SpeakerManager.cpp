/*
 * Keeps an intrusive list of outputs and runs each walk or change of it under one lock. The list
 * does not own its entries, so an output must be removed before it is destroyed.
 */
#include "runtime/media/SpeakerManager.h"

#include "runtime/foundation/memory/GCEnterFrame.h"

namespace tapestry {

SpeakerManager::SpeakerManager() { m_lock.init(); }

SpeakerManager::~SpeakerManager()
{
    m_lock.destroyMutex();
    while (m_lock.trackedCount() && tbgc::GCEnterFrame::current())
        m_lock.leaveTracking();
}

// An output must not be added while it is linked: pushing the head again would point its link at
// itself, and the walks would not end.
void SpeakerManager::add(SpeakerOutput* output)
{
    CriticalSectionGuard guard(&m_lock);
    output->nextSpeaker = m_first;
    m_first = output;
}

void SpeakerManager::remove(SpeakerOutput* output)
{
    CriticalSectionGuard guard(&m_lock);
    // Walking the links rather than the entries lets the head be unlinked like any other.
    for (SpeakerOutput** slot = &m_first; *slot; slot = &(*slot)->nextSpeaker) {
        if (*slot == output) {
            *slot = output->nextSpeaker;
            output->nextSpeaker = nullptr;
            return;
        }
    }
}

void SpeakerManager::stopOutputs()
{
    CriticalSectionGuard guard(&m_lock);
    // The link is read after the call, so an output that removed itself inside stopOutput would
    // end the walk early.
    for (SpeakerOutput* o = m_first; o; o = o->nextSpeaker)
        o->stopOutput();
}

void SpeakerManager::restartOutputs()
{
    CriticalSectionGuard guard(&m_lock);
    for (SpeakerOutput* o = m_first; o; o = o->nextSpeaker)
        o->restartOutput();
}

bool SpeakerManager::allSilent()
{
    CriticalSectionGuard guard(&m_lock);
    for (SpeakerOutput* o = m_first; o; o = o->nextSpeaker)
        if (!o->lastMessageEmpty())
            return false;
    return true;
}

int32_t SpeakerManager::count()
{
    CriticalSectionGuard guard(&m_lock);
    int32_t n = 0;
    for (SpeakerOutput* o = m_first; o; o = o->nextSpeaker)
        ++n;
    return n;
}

} // namespace tapestry
