#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tapestry {

// The remote notifiers of a player that listen for notification events: where a delivery of the
// device token or of a notification would find them. Room for 128 at first, then growing by half.
// The player's objects may outlive it: a registry that goes tells the notifiers still in it.
class RemoteNotifierRegistry {
public:
    static constexpr size_t kInitialCapacity = 128;

    class Member {
    public:
        virtual ~Member() = default;
        // The registry went with its player; the member forgets it.
        virtual void registryGone() = 0;
    };

    RemoteNotifierRegistry() { m_members.reserve(kInitialCapacity); }
    ~RemoteNotifierRegistry()
    {
        std::vector<Member*> members = std::move(m_members);
        for (Member* member : members)
            member->registryGone();
    }
    RemoteNotifierRegistry(const RemoteNotifierRegistry&) = delete;
    RemoteNotifierRegistry& operator=(const RemoteNotifierRegistry&) = delete;

    void add(Member* member)
    {
        if (m_members.size() == m_members.capacity())
            m_members.reserve(m_members.capacity() + m_members.capacity() / 2 + 1);
        m_members.push_back(member);
    }
    // The entries behind it move up; nothing when it is not there.
    void remove(Member* member)
    {
        auto found = std::find(m_members.begin(), m_members.end(), member);
        if (found != m_members.end())
            m_members.erase(found);
    }
    bool contains(const Member* member) const
    {
        return std::find(m_members.begin(), m_members.end(), member) != m_members.end();
    }
    size_t size() const { return m_members.size(); }
    size_t capacity() const { return m_members.capacity(); }

private:
    std::vector<Member*> m_members;
};

} // namespace tapestry
