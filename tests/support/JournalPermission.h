/*
 * The three ways a policy question can end share one private step that adds a line such as "a
 * denied" to a vector the test owns, so a test can check the outcomes and their order.
 */
#pragma once

// A policy permission for tests that writes its answer, with its name, to the test's journal and then
// deletes itself.

#include "runtime/net/PolicyFileManager.h"

#include <string>
#include <utility>
#include <vector>

namespace tapestry::testing {

class JournalPermission final : public PolicyPermission {
public:
    JournalPermission(std::vector<std::string>& journal, std::string name, std::string target, std::string requester)
        : m_journal(journal)
        , m_name(std::move(name))
        , m_target(std::move(target))
        , m_requester(std::move(requester))
    {
    }
    bool isSynchronous() const override { return false; }
    void setSyncResult(int32_t) override { }
    void decideWithoutPolicy() override { end("unpoliced"); }
    void finishPolicy(bool allowed) override { end(allowed ? "allowed" : "denied"); }
    void releaseUnanswered() override { end("released"); }
    std::string policyTargetUrl() const override { return m_target; }
    std::string policyRequesterUrl() const override { return m_requester; }
    bool requesterIsLocalWithNetwork() const override { return false; }

private:
    // The object must come from new and get just one ending call, since nothing may touch it
    // afterwards.
    void end(const char* how)
    {
        // Built before the delete because it reads m_name.
        m_journal.push_back(m_name + " " + how);
        delete this;
    }
    // Held by reference, so the vector must outlive the permission.
    std::vector<std::string>& m_journal;
    std::string m_name;
    std::string m_target;
    std::string m_requester;
};

} // namespace tapestry::testing
