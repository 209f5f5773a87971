/*
 * Builds course objects on top of the slide fixture, so that a test can set their fields, call
 * their methods and then read what left the player. Objects made without a course of their own are
 * owned by the shared `handler`. Output is read from two places: `messages()` empties the requests
 * kept by `container`, while `statementsSent()` pumps the player until the client is idle and then
 * reads the record store's log. The store and its transfers exist only after `tinCan()`, so that
 * call has to come before `statementsSent()`.
 */
#pragma once

#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdQuiz.h"
#include "generated/courseplayer/model/Ids/qdScoring.h"
#include "generated/courseplayer/quiz/Ids/qxQuiz.h"
#include "generated/courseplayer/quiz/Ids/qxScoring.h"
#include "generated/courseplayer/quiz/Ids/qxTinCan.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanConfig.h"
#include "platform/host/external/RecordingContainer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/quiz/RecordStoreSupport.h"
#include "tests/support/CurlPlayer.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {

// Slides holding questions under the test's scene, quizzes and the course scoring under the
// course controller, and the messages the controller sends the hosting page read back as lists of
// values (the page is a recording container reached from the application's own code).
class QuizTest : public SlideTest {
protected:
    using Strings = std::vector<std::string>;

    // The origin is filled in before the context is built from pointers to it, and the context is
    // then made the player's current one, so code the tests call runs under an application origin.
    QuizTest()
    {
        origin.kind = kSandboxApplication;
        origin.isApplication = true;
        origin.url.set("app:/");
        appContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(appContext.get());
    }
    // The current context is cleared here because `appContext` is destroyed right after this body,
    // which would leave the player with a dangling pointer. The transfers are released only if
    // `tinCan()` made a store, and while that store is still running.
    ~QuizTest() override
    {
        player.securityContexts().setCurrent(nullptr);
        if (store)
            CurlURLStreamProvider::releasePlayer(&player);
    }

    // A slide `id` of the scene with these interaction elements.
    mvmplus::Atom questionSlide(const std::string& id, const std::string& interactions)
    {
        mvmplus::Atom s = slide(
            "<slide id='" + id + "' lmsid='" + id + "'><interactions>" + interactions + "</interactions></slide>");
        call(s, "InitSlideObjectData");
        set(s, "m_bActive", mvmplus::trueAtom);
        return s;
    }
    mvmplus::Atom questionOf(mvmplus::Atom s, uint32_t index = 0)
    {
        // The slide must already hold its interactions, as the array is dereferenced without a
        // null check.
        return mvmplus::atomObject(get(s, "m_arrInteractions"))->getUintProperty(index);
    }
    // The one question of a fresh slide made of this interaction element.
    mvmplus::Atom question(const std::string& interaction)
    {
        // The counter goes up before use, giving slides s1, s2 and so on, so several questions in
        // one test never share a slide id.
        return questionOf(questionSlide("s" + std::to_string(++slides), "" + interaction));
    }
    mvmplus::Atom quiz(const std::string& xmlText)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        return makeCourse(N::qxQuiz, { handler, handler, data(N::qdQuiz, xmlText) });
    }
    mvmplus::Atom scoring(const std::string& xmlText, mvmplus::Atom course = mvmplus::nullObjectAtom)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        // Without a course the shared handler owns the scoring; a test that references variables
        // passes the controller that holds them.
        mvmplus::Atom owner = course == mvmplus::nullObjectAtom ? handler : course;
        return makeCourse(N::qxScoring, { owner, owner, data(N::qdScoring, xmlText) });
    }
    // A course controller with the content's variables.
    mvmplus::Atom courseWithVariables(const std::string& variables)
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        mvmplus::Atom content
            = data(N::qdContent, "<content qxversion='1.2'><variables>" + variables + "</variables></content>");
        return makeCourse(N::qxActionHandler, { mvmplus::nullObjectAtom, content });
    }
    // The course's xAPI client, launched for the course c1 against a record store of the test.
    mvmplus::Atom tinCan()
    {
        namespace N = mvmplus::courseplayer::ClassNumber;
        // Store and transfers are set up on the first call only. A second client in the same test
        // reaches the same store, and its requests are added to the same log.
        if (!store) {
            store = std::make_unique<RecordStore>();
            useCurl(player, nullptr, store->authorityFile());
        }
        mvmplus::Atom config = makeCourse(N::qxTinCanConfig, { stringAtom("c1"), stringAtom("") });
        call(config, "SetParam", { stringAtom("endpoint"), stringAtom(store->endpoint().c_str()) });
        call(config, "SetParam", { stringAtom("actor"), stringAtom(R"({"mbox":"mailto:learner@example.com"})") });
        set(config, "Version", num(1));
        mvmplus::Atom client = makeCourse(N::qxTinCan, { mvmplus::nullObjectAtom, config });
        // Client and handler are linked in both directions: the client is given its handler here,
        // and the handler finds the client through `m_oTinCan`.
        call(client, "SetActionHandler", { handler });
        set(handler, "m_oTinCan", client);
        return client;
    }
    // The statements the record store has received once the client has sent all it had (as the
    // store sums them up: "answered http://c1/s1/q1").
    Strings statementsSent(mvmplus::Atom client)
    {
        // The wait is bounded so that a client that never goes idle cannot hang the test. When
        // time runs out nothing fails here: the summaries recorded so far are returned, and the
        // caller's comparison shows the gap.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Both conditions are needed, since the queue can be empty while the last request still
        // awaits its response.
        auto sent = [&] {
            return !mvmplus::atomToBoolean(get(client, "m_bWaitingResponse"))
                && mvmplus::atomToUint32(get(get(client, "m_arrMsgQueue"), "length")) == 0;
        };
        while (!sent() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.drainAsyncMessages(1000);
        }
        // The log is not cleared, so the result covers all requests since the store was made,
        // state calls included.
        return store->summaries();
    }

    // Each message sent to the page since the last call: its name and values.
    std::vector<Strings> messages()
    {
        std::vector<Strings> out;
        for (const std::string& request : container.requests) {
            Strings message;
            size_t at = 0;
            // The first `<string>` is the message's name and the second its joined values. A
            // request with fewer strings ends the loop early and keeps what was found.
            for (int part = 0; part < 2; ++part) {
                size_t open = request.find("<string>", at);
                size_t close = request.find("</string>", open);
                if (open == std::string::npos || close == std::string::npos)
                    break;
                message.push_back(request.substr(open + 8, close - open - 8));
                at = close;
            }
            if (message.size() == 2) {
                // Escapes are decoded before the split, so separators sent in escaped form count
                // too: `a%7C%7E%7Cb` becomes `a|~|b` and yields a and b. An empty value text still
                // yields one empty value.
                std::string values = unescape(message[1]);
                message.pop_back();
                for (size_t from = 0;;) {
                    size_t sep = values.find("|~|", from);
                    message.push_back(values.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
                    if (sep == std::string::npos)
                        break;
                    from = sep + 3;
                }
            }
            // A request without strings is added as an empty list, which keeps one entry per
            // request.
            out.push_back(message);
        }
        container.requests.clear();
        return out;
    }
    // Reads through `messages()` and so empties the record as well; a test that needs the values
    // too must call `messages()` instead.
    Strings messageNames()
    {
        Strings out;
        for (const Strings& message : messages())
            out.push_back(message.empty() ? "" : message[0]);
        return out;
    }

    host::RecordingContainer container;
    std::unique_ptr<RecordStore> store;
    int slides = 0;

private:
    static std::string unescape(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // Turns `%20` into one byte and skips its two digits, which must be hexadecimal for
            // `std::stoi`. A `%u` sequence, or a `%` with fewer than two characters after it, is
            // copied unchanged.
            if (text[i] == '%' && i + 2 < text.size() && text[i + 1] != 'u') {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }
    // Declared before `appContext`, and therefore destroyed after the context that was given
    // pointers to it.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> appContext;
};

} // namespace tapestry::test
