#pragma once

#include "courseplayer/quiz/QuizSupport.h"

#include <utility>
#include <vector>

// Aggregate quizzes walk their members through late-bound calls; a course whose quiz references
// form a cycle would recurse for ever. Each walk of a kind marks the quiz it is in, and a quiz met
// again in the same walk is left out (traced once per walk).
namespace tapestry::quiz {

class QuizWalk {
public:
    QuizWalk(MethodEnv* env, mvmplus::BaseObject* quiz, const char* kind);
    ~QuizWalk();
    QuizWalk(const QuizWalk&) = delete;
    QuizWalk& operator=(const QuizWalk&) = delete;
    // False when the quiz is already in a walk of this kind: the caller answers as a quiz without members.
    bool entered() const { return m_entered; }

private:
    bool m_entered = false;
    std::pair<const char*, const mvmplus::BaseObject*> m_key;
};

} // namespace tapestry::quiz
