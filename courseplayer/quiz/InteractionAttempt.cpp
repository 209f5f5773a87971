// One stored attempt of a question as a quiz keeps it for the online results: a snapshot of the
// question's points, status and response text, and its attempt element.

#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/quiz/Ids/qxInteractionAttempt.h"
#include "generated/courseplayer/quiz/Slots/qxInteractionAttempt.h"
#include "generated/courseplayer/quiz/qxInteractionAttempt.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;

void qxInteractionAttempt_classInit(ClassClosure*, MethodEnv*) { }

// Copies the values out of the question at this moment, so a later attempt or a reset does not
// alter them. They are read by property name through the question's getters, so renaming one of
// those properties has to be matched here. The latency is passed in by the caller.
void qxInteractionAttempt_constructor(BaseObject* self, Atom interaction, int32_t latency, MethodEnv* env)
{
    qxInteractionAttemptInstanceSlots* f = slots<qxInteractionAttemptInstanceSlots>(env, self);
    // The question itself is also kept, because the id and the kind of question are looked up from
    // it later.
    storeCoerced(self, &f->m_oInteraction, isNothing(interaction) ? nullObjectAtom : interaction);
    f->m_nLatency = latency;
    f->m_bSent = false;
    bool unanswered = memberFlag(env, interaction, "Unanswered");
    std::u16string response = memberText(env, interaction, "UserResponse");
    f->m_bUnanswered = unanswered;
    storeString(self, &f->m_strUserResponse, newText(env, response));
    // The unanswered flag overrides the question's own status. A question that stored "incomplete"
    // with 0 points and was marked unanswered is kept here as "unanswered".
    storeString(
        self, &f->m_strStatus, newText(env, unanswered ? u"unanswered" : memberText(env, interaction, "Status")));
    f->m_nPoints = memberInt(env, interaction, "Score");
    f->m_nAttemptCount = memberInt(env, interaction, "AttemptCount");
    // The response text is split once and the parts are stored, so GetZQXML works on the list and
    // does not need to know the separator.
    Atom parts = newArray(env);
    for (const std::u16string& part : splitResponse(response))
        push(env, parts, textAtom(env, part));
    storeCoerced(self, &f->m_arrUserResponse, parts);
}

Atom qxInteractionAttempt_Interaction_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxInteractionAttemptInstanceSlots>(env, self)->m_oInteraction;
}
int32_t qxInteractionAttempt_AttemptCount_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxInteractionAttemptInstanceSlots>(env, self)->m_nAttemptCount;
}
int32_t qxInteractionAttempt_Points_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxInteractionAttemptInstanceSlots>(env, self)->m_nPoints;
}
String* qxInteractionAttempt_UserResponse_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxInteractionAttemptInstanceSlots>(env, self)->m_strUserResponse));
}
String* qxInteractionAttempt_Status_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxInteractionAttemptInstanceSlots>(env, self)->m_strStatus));
}
int32_t qxInteractionAttempt_Latency_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxInteractionAttemptInstanceSlots>(env, self)->m_nLatency;
}
// Asked from the question on each call, unlike the points and status, which are fixed at
// construction.
String* qxInteractionAttempt_Id_get(BaseObject* self, MethodEnv* env)
{
    return newText(
        env, memberText(env, slots<qxInteractionAttemptInstanceSlots>(env, self)->m_oInteraction, "AbsoluteId"));
}
bool qxInteractionAttempt_Sent_get(BaseObject* self, MethodEnv* env)
{
    return (slots<qxInteractionAttemptInstanceSlots>(env, self)->m_bSent != 0);
}
// Starts as false and is changed by the caller; the class does not set it after producing the
// element.
void qxInteractionAttempt_Sent_set(BaseObject* self, bool value, MethodEnv* env)
{
    slots<qxInteractionAttemptInstanceSlots>(env, self)->m_bSent = value;
}

// Pairs of a matching question as statement and choice (an odd last entry gets an empty choice),
// a choice question's entries as choices, any other kind's as text content.
Atom qxInteractionAttempt_GetZQXML(BaseObject* self, bool last, MethodEnv* env)
{
    qxInteractionAttemptInstanceSlots* f = slots<qxInteractionAttemptInstanceSlots>(env, self);
    if (f->m_bUnanswered)
        return nullObjectAtom;
    // Produces a leading space, the name, and the escaped value in double quotes. The name is
    // widened character by character, which is correct for plain ASCII names.
    auto attribute = [&](const char* name, const std::u16string& value) {
        return u" " + std::u16string(name, name + std::char_traits<char>::length(name)) + u"=\""
            + xmlAttributeText(env, value) + u"\"";
    };
    Atom interaction = f->m_oInteraction;
    std::u16string xml = u"<attempt";
    xml += attribute("time", numberText(env, f->m_nLatency));
    // The attempt does not know whether it is the final one; the caller says so through the
    // argument.
    xml += attribute("final", last ? u"true" : u"false");
    xml += attribute("pointsAwarded", numberText(env, f->m_nPoints));
    xml += attribute("result", units(f->m_strStatus));
    xml += attribute("sent", (f->m_bSent != 0) ? u"true" : u"false");
    xml += u">";
    // The fixed word "false" is accurate here because unanswered attempts have already returned.
    trace(env, u"UNANSWERED: false : " + memberText(env, interaction, "Type"));
    std::vector<std::u16string> parts;
    Atom list = A(f->m_arrUserResponse);
    for (uint32_t i = 0; i < countOf(env, list); ++i)
        parts.push_back(textOf(env, itemOf(env, list, i)));
    if (isA(env, interaction, Type::qxInteractionMatching)) {
        // Steps through the flat list two at a time. Parts s1, c1, s2 give two answers: s1 with
        // c1, and s2 with an empty choice.
        for (size_t i = 0; i < parts.size(); i += 2)
            xml += u"<answer" + attribute("statementid", parts[i])
                + attribute("choiceid", i + 1 < parts.size() ? parts[i + 1] : u"") + u"/>";
    } else if (isA(env, interaction, Type::qxInteractionChoice)) {
        for (const std::u16string& part : parts)
            xml += u"<answer" + attribute("choiceid", part) + u"/>";
    } else {
        for (const std::u16string& part : parts)
            xml += u"<answer>" + markupEscaped(part, { .quotes = false }) + u"</answer>";
    }
    xml += u"</attempt>";
    return parseXml(env, xml);
}

} // namespace mvmplus::courseplayer::compiled
