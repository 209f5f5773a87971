/*
 * Checks the telemetry stream from its bytes up: how records are encoded, when they are sent,
 * which names the filter lets through, and how the peer's requests are gathered and answered. In
 * the fixture's tests beginStream queues three header records, later writes join them, and a flush
 * hands them to the fake transport, whose whole content is then decoded anew. Expectations
 * therefore start at index 3, and counts grow through a test instead of starting over. Input takes
 * two steps: receive stores bytes, then processCommands answers the requests that are whole, and
 * the replies leave with the next flush.
 */
#include "runtime/foundation/platform/Clock.h"
#include "runtime/telemetry/MetricFilter.h"
#include "tests/runtime/telemetry/TelemetryStreamSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using test::Bytes;
using test::DecodedRecord;
using test::decodeRecords;
using test::encodeRequest;
using test::FakeTransport;
using test::idOf;

// Leaves out the closing zero: AMF3 puts the length in front as length * 2 + 1, so the six letters
// of ".value" follow 0x0D.
void appendText(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

Bytes byteList(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::vector<std::string> namesOf(const std::vector<DecodedRecord>& records)
{
    std::vector<std::string> names;
    // A response has no name member, so its class name stands in for it in the list.
    for (const DecodedRecord& record : records)
        names.push_back(record.className == ".response" ? ".response" : record.name());
    return names;
}

// A stream over a fake transport on a virtual clock, flushed on demand.
struct TelemetryStream : ::testing::Test {
    // The order of these members matters: the clock is in place before the stream is built, and
    // the transport, to which the stream keeps a pointer, is destroyed after it.
    VirtualClock clock;
    FakeTransport transport;
    Telemetry telemetry { &transport };

    // Flushes first, then decodes everything sent since the start, so the result also holds the
    // records of earlier calls.
    std::vector<DecodedRecord> records()
    {
        telemetry.flush();
        return decodeRecords(transport.sent);
    }
    std::vector<DecodedRecord> responses()
    {
        std::vector<DecodedRecord> out;
        for (DecodedRecord& record : records()) {
            if (record.className == ".response")
                out.push_back(std::move(record));
        }
        return out;
    }
    void request(const Bytes& bytes)
    {
        // Receiving only stores the bytes; without the second call no request would be answered.
        telemetry.receive(bytes.data(), bytes.size());
        telemetry.processCommands();
    }
};

TEST_F(TelemetryStream, AFreshStreamSendsItsHeaderFirstAndTheFirstRecordsEncodeAsGiven)
{
    clock.setWallTimeMs(1700000000123.75);
    telemetry.beginStream();
    EXPECT_EQ(transport.opens, 1);
    telemetry.writeValue(".x", uint32_t(1));
    telemetry.flush();
    // 0x0A marks an object. 0x23 announces traits written in full with two sealed members (2 * 16
    // + 3), and 0x0D the six letters of the class name.
    Bytes expected = byteList({ 0x0A, 0x23, 0x0D });
    appendText(expected, ".value");
    expected.push_back(0x09);
    appendText(expected, "name");
    expected.push_back(0x0B);
    appendText(expected, "value");
    // 0x06 marks a string, and 0x19 is 12 * 2 + 1 for the twelve letters of the name.
    expected.insert(expected.end(), { 0x06, 0x19 });
    appendText(expected, ".tlm.version");
    expected.insert(expected.end(), { 0x06, 0x07 });
    appendText(expected, "3,2");
    // Two bytes past the header record are read below, so the size is asserted before they are
    // touched.
    ASSERT_GE(transport.sent.size(), expected.size() + 2);
    EXPECT_EQ(Bytes(transport.sent.begin(), transport.sent.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(transport.sent[expected.size()], 0x0A);
    EXPECT_EQ(transport.sent[expected.size() + 1], 0x01) << "the next .value refers to its traits";

    std::vector<DecodedRecord> all = decodeRecords(transport.sent);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(namesOf(all), (std::vector<std::string> { ".tlm.version", ".tlm.meta", ".tlm.date", ".x" }));
    EXPECT_EQ(all[1]["value"].kind(), kAmfDouble);
    EXPECT_EQ(all[1]["value"].asDouble(), 0.0);
    // The date is cut to whole milliseconds: the .75 set on the clock is gone.
    EXPECT_EQ(all[2]["value"].asDouble(), 1700000000123.0);
}

TEST(TelemetryRecords, TimeRecordsEncodeAsTheStreamGivesThem)
{
    struct Case {
        const char* name;
        uint64_t delta;
        Bytes tail; // after the traits
    };
    // The integer marker 0x04 followed by the value 5.
    Bytes x = byteList({ 0x06, 0x03, 'x', 0x04, 0x05 });
    // AMF3 integers end at 2^28 - 1, so a delta of 2^28 goes out as a double: marker 0x05 and
    // eight bytes, the highest first.
    Bytes big = byteList({ 0x06, 0x03, 'x', 0x05, 0x41, 0xB0, 0, 0, 0, 0, 0, 0 });
    // A null name is written as the null marker 0x01, not as an empty string.
    Bytes unnamed = byteList({ 0x01, 0x04, 0x05 });
    for (const Case& c : { Case { "x", 5, x }, Case { "x", 1u << 28, big }, Case { nullptr, 5, unnamed } }) {
        // A new context for each case; with a shared one the second record would only refer to the
        // traits and not spell them out.
        AmfByteStream stream(std::make_shared<AmfContext>());
        TimeRecord record(c.name, c.delta);
        stream.writeObject(&record);
        Bytes expected = byteList({ 0x0A, 0x23, 0x0B });
        appendText(expected, ".time");
        expected.push_back(0x09);
        appendText(expected, "name");
        expected.push_back(0x0B);
        appendText(expected, "delta");
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Bytes(stream.bytes(), stream.bytes() + stream.length()), expected) << c.delta;
    }
    // A span record's traits announce three members; a second one refers to them.
    AmfByteStream stream(std::make_shared<AmfContext>());
    SpanRecord first(".a", 1, 2);
    SpanRecord second(".a", 1, 2);
    stream.writeObject(&first);
    size_t firstLength = stream.length();
    stream.writeObject(&second);
    // Three members in full traits: 3 * 16 + 3 = 0x33. The second record has 0x01 in that place, a
    // reference to traits number 0.
    EXPECT_EQ(stream.bytes()[1], 0x33);
    EXPECT_EQ(stream.bytes()[firstLength + 1], 0x01);
}

// Value objects go by their kind: a byte array as marker 12, a vector of uint as marker 14 (they
// went out as empty anonymous objects before).
TEST_F(TelemetryStream, ByteArraysAndVectorsGoAsTheirOwnKinds)
{
    telemetry.beginStream();
    // The zeros inside and at the end show that the given length counts, not the first zero.
    const uint8_t bytes[] = { 'a', 0, 'b', 0 };
    const uint32_t elements[] = { 7, 4294967295u };
    telemetry.writeValue("bytes", bytes, sizeof(bytes));
    telemetry.writeValue("ids", elements, 2);
    std::vector<DecodedRecord> all = records();
    ASSERT_GE(all.size(), 2u);
    // The header records come first, so the two values are taken from the end.
    const DecodedRecord& byteRecord = all[all.size() - 2];
    const DecodedRecord& vectorRecord = all.back();
    // The kind is asserted before the unchecked cast below relies on it.
    ASSERT_EQ(byteRecord["value"].kind(), kAmfByteArray);
    auto* stream = static_cast<AmfByteStream*>(byteRecord["value"].asObject());
    EXPECT_EQ(Bytes(stream->bytes(), stream->bytes() + stream->length()), Bytes(bytes, bytes + sizeof(bytes)));
    ASSERT_EQ(vectorRecord["value"].kind(), kAmfUIntVector);
    EXPECT_EQ(
        static_cast<AmfVector*>(vectorRecord["value"].asObject())->uints, (std::vector<uint32_t> { 7, 4294967295u }));
}

TEST_F(TelemetryStream, SpansPassTheThresholdOrAreForcedAndTimeMarksAlwaysGo)
{
    clock.setMonotonicMicros(1000000);
    telemetry.beginStream();
    uint64_t start = telemetry.elapsedMicros();
    clock.advanceMicros(4);
    // Four microseconds fall short of the default threshold, so this span is dropped. It must not
    // move the point from which deltas are measured either, or .forced would show a delta of 0
    // instead of 4.
    telemetry.writeSpan(".short", start, false);
    telemetry.writeSpan(".forced", start, true);
    clock.advanceMicros(10);
    telemetry.writeSpan(".long", start, false);
    clock.advanceMicros(3);
    telemetry.writeTime(".mark");
    clock.advanceMicros(2);
    telemetry.writeSpanValue(".withValue", start, int32_t(-7), true);
    std::vector<DecodedRecord> all = records();
    // Three header records and four of the five written here.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(namesOf(all)[3], ".forced");
    EXPECT_EQ(all[3]["span"].asInt(), 4);
    EXPECT_EQ(all[3]["delta"].asInt(), 4);
    EXPECT_EQ(all[4].name(), ".long");
    EXPECT_EQ(all[4]["span"].asInt(), 14);
    EXPECT_EQ(all[4]["delta"].asInt(), 10) << "from the end of the previous span";
    EXPECT_EQ(all[5].className, ".time");
    // A time mark moves the clock from 14 to 17 since the start, and its delta is counted from the
    // end of .long.
    EXPECT_EQ(all[5]["delta"].asInt(), 3);
    EXPECT_EQ(all[6].className, ".spanValue");
    EXPECT_EQ(all[6]["value"].asInt(), -7);
    // The span is measured from start, 4 + 10 + 3 + 2 = 19, whatever was written in between.
    EXPECT_EQ(all[6]["span"].asInt(), 19);
}

TEST_F(TelemetryStream, TickFlushesOnceASecondOrEveryCallForASmallRequestedBuffer)
{
    telemetry.beginStream();
    telemetry.tick();
    EXPECT_EQ(transport.sends, 0) << "under a second since the start";
    // Set before the first flush, so that flush takes the 40 and the next one finds 0.
    transport.sendTime = 40;
    clock.advanceMs(1000);
    telemetry.tick();
    EXPECT_EQ(transport.sends, 1);
    EXPECT_EQ(transport.flushes, 1);
    telemetry.writeValue(".y", true);
    clock.advanceMs(500);
    telemetry.tick();
    // Only 500 ms have passed since the last flush, so .y waits although it is pending; the next
    // 500 ms complete the second.
    EXPECT_EQ(transport.sends, 1);
    clock.advanceMs(500);
    telemetry.tick();
    EXPECT_EQ(transport.sends, 2);
    std::vector<std::string> names = namesOf(decodeRecords(transport.sent));
    EXPECT_EQ(names[3], ".tlm.txtime") << "the send time goes out with the flush";
    EXPECT_EQ(std::count(names.begin(), names.end(), ".tlm.txtime"), 1) << "0 send time is not reported";

    // The peer asks for 200 and gets 256, the least the stream goes down to. With a buffer this
    // small a tick flushes as soon as something is pending, without waiting for the second to
    // pass.
    telemetry.setBufferLength(200);
    EXPECT_EQ(telemetry.bufferLength(), 256u);
    for (int i = 0; i < 3; ++i) {
        telemetry.writeValue(".z", i);
        telemetry.tick();
        EXPECT_EQ(transport.sends, 3 + i);
    }
    telemetry.tick();
    EXPECT_EQ(transport.sends, 5) << "nothing pending, under a second: no flush";
}

TEST_F(TelemetryStream, ARecordWrittenInsideTheSendIsDroppedAndAClosedStreamWritesNothing)
{
    telemetry.beginStream();
    transport.onSend = [&] { telemetry.writeValue(".inside", 1.0); };
    telemetry.flush();
    // Taken away before the second flush: had the inner record been kept for later, this flush
    // would send it and the list below would show it.
    transport.onSend = nullptr;
    telemetry.flush();
    EXPECT_EQ(namesOf(decodeRecords(transport.sent)),
        (std::vector<std::string> { ".tlm.version", ".tlm.meta", ".tlm.date" }));

    // Plays the peer closing the connection. The stream closes its side once and gives up both its
    // output buffer and its input ring.
    transport.listener->closed();
    EXPECT_FALSE(telemetry.isStreaming());
    EXPECT_EQ(transport.closes, 1);
    EXPECT_EQ(telemetry.bufferLength(), 0u);
    EXPECT_EQ(telemetry.ringCapacity(), 0u);
    size_t before = transport.sent.size();
    // From here on every kind of write, a tick and a flush must leave the sent bytes as they are,
    // even for a forced span.
    telemetry.writeValue(".after", 1.0);
    telemetry.writeSpan(".after", 0, true);
    telemetry.writeTime(".after");
    telemetry.tick();
    telemetry.flush();
    EXPECT_EQ(transport.sent.size(), before);
    EXPECT_FALSE(telemetry.isMetricEnabled(".after", false));
}

TEST_F(TelemetryStream, TheFilterDropsDisabledNamesAndTheSpanThresholdIsThePeers)
{
    telemetry.beginStream();
    EXPECT_TRUE(telemetry.isMetricEnabled(".rend.update", true));
    // The order matters: the star turns everything off first, then the finer pattern brings back
    // the names under .rend.
    telemetry.setMetricEnabled("*", false);
    telemetry.setMetricEnabled(".rend.*", true);
    telemetry.writeValue(".rend.update", 1.0);
    telemetry.writeValue(".swf.frame", 1.0);
    std::string runtimeName = ".swf.frame";
    // The same name from a buffer made at run time must be dropped like the literal above.
    telemetry.writeValue(runtimeName.c_str(), 2.0, true);
    std::vector<std::string> names = namesOf(records());
    // The first three names are the header's, which was queued before the filter was changed.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 3, names.end()), std::vector<std::string> { ".rend.update" });
}

// A bitmap's creation goes as the value ".player.bitmapdata" holding a ".bitmapDataRegion", unless the
// peer's filter disables the name.
TEST_F(TelemetryStream, ABitmapsCreationIsAValueTheFilterCanDrop)
{
    telemetry.beginStream();
    // The second number is xmax, the fourth ymax and the fifth the id, as the checks below read
    // them back.
    telemetry.emitValue(".player.bitmapdata", { 0, 6, 0, 5, 1 });
    std::vector<DecodedRecord> all = records();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().className, ".value");
    EXPECT_EQ(all.back().name(), ".player.bitmapdata");
    std::map<std::string, AmfValue> region = all.back().inner("value");
    EXPECT_EQ(region["xmax"].asInt(), 6);
    EXPECT_EQ(region["ymax"].asInt(), 5);
    EXPECT_EQ(region["id"].asInt(), 1);
    size_t before = all.size();
    telemetry.setMetricEnabled(".player.bitmapdata", false);
    telemetry.emitValue(".player.bitmapdata", { 0, 2, 0, 3, 2 });
    // The records are counted from the start of the stream, so an equal size means that the second
    // bitmap added nothing.
    EXPECT_EQ(records().size(), before);
}

// Metric filter: patterns against names, the decision cache and the generation.
TEST(MetricFilter, PatternsDecideByTheDeepestMatchingSegment)
{
    struct Case {
        std::vector<std::pair<const char*, bool>> settings;
        std::vector<std::pair<const char*, bool>> decisions;
    };
    // Settings apply in order, and a name takes the state of the deepest setting on its path. With
    // .rend off and .rend.update on, .rend.update.object is on and .rend.paintbits is off.
    // Segments compare whole, so .rendx does not fall under .rend.*. A coarser setting made later
    // replaces the finer ones below it: .rend on after .rend.update off leaves .rend.update on.
    const std::vector<Case> cases = {
        { {}, { { ".rend", true }, { "anything", true } } },
        { { { "*", false }, { ".rend.*", true } },
            { { ".rend.update", true }, { ".rend", true }, { ".swf.frame", false }, { ".rendx", false } } },
        { { { ".rend", false }, { ".rend.update", true } },
            { { ".rend.update", true }, { ".rend.update.object", true }, { ".rend.paintbits", false },
                { ".rend", false } } },
        { { { ".rend.update", false }, { ".rend", true } }, { { ".rend.update", true } } },
        { { { "*", false } }, { { "*.x", false }, { ".a", false } } },
        { { { ".a.", false } }, { { ".a.b", false }, { ".ab", true } } },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        MetricFilter filter;
        for (const auto& setting : cases[i].settings)
            filter.setEnabled(setting.first, setting.second);
        for (const auto& decision : cases[i].decisions) {
            // decide looks at the tree and isEnabled goes through the cache; both must give the
            // same answer.
            EXPECT_EQ(filter.decide(decision.first), decision.second) << "case " << i << " " << decision.first;
            EXPECT_EQ(filter.isEnabled(decision.first), decision.second) << "case " << i << " " << decision.first;
        }
    }
}

TEST(MetricFilter, TheGenerationCountsChangesAndRetiresCachedDecisions)
{
    MetricFilter filter;
    EXPECT_EQ(filter.generation(), 0);
    const char* update = ".rend.update";
    EXPECT_TRUE(filter.setEnabled(".rend.update", false));
    // This lookup also puts the answer false into the cache, which the next setting has to retire.
    EXPECT_FALSE(filter.isEnabled(update));
    EXPECT_TRUE(filter.setEnabled(".rend", true));
    EXPECT_TRUE(filter.isEnabled(update)) << "the finer setting and its cached decision are gone";
    // Two settings changed something; the lookups between them do not count.
    EXPECT_EQ(filter.generation(), 2);

    MetricFilter star;
    EXPECT_TRUE(star.setEnabled("*", false));
    // Repeating a setting changes nothing: it returns false and the generation stays at 1.
    EXPECT_FALSE(star.setEnabled("*", false));
    EXPECT_EQ(star.generation(), 1);

    MetricFilter fresh;
    EXPECT_TRUE(fresh.setEnabled(".rend", true)) << "a chain is added although no decision changes";
    EXPECT_EQ(fresh.generation(), 1);

    MetricFilter collapsing;
    collapsing.setEnabled(".swf.frame", false);
    // Shows that there is a tree to collapse, without which the check after the second setting
    // would prove nothing.
    ASSERT_NE(collapsing.root().child, nullptr);
    collapsing.setEnabled(".swf.frame", true);
    EXPECT_EQ(collapsing.root().child, nullptr) << "the tree collapses back to the root";

    // The cache compares without regard to case while the tree compares exactly.
    MetricFilter cased;
    cased.setEnabled(".A", false);
    const char* upper = ".A";
    const char* lower = ".a";
    // The upper-case name has to be asked first: its answer fills the entry that the lower-case
    // one then finds. decide passes the cache by and finds no setting for .a, hence true.
    EXPECT_FALSE(cased.isEnabled(upper));
    EXPECT_FALSE(cased.isEnabled(lower)) << "shares the cache entry of .A";
    EXPECT_TRUE(cased.decide(lower));
    EXPECT_GT(cased.memoryUsed(), sizeof(MetricFilter));
}

// Peer commands.
TEST_F(TelemetryStream, BuiltInCommandsReplyAndTuneTheStream)
{
    telemetry.beginStream();
    // The number is captured by value because the inner function runs later, when the parameter of
    // the outer one is gone.
    auto uintParam = [](uint32_t v) { return [v](Amf3Writer& w) { w.writeUInt(v); }; };
    request(encodeRequest(".bufferLength.set", uintParam(100), idOf(1)));
    request(encodeRequest(".bufferLength.get", nullptr, idOf(2)));
    // The same number as a double is refused with -3: the command wants an integer.
    request(encodeRequest(
        ".bufferLength.set", [](Amf3Writer& w) { w.writeDouble(100); }, idOf(3)));
    request(encodeRequest(".metric.enable", nullptr, idOf(4)));
    // Fails like the request before it, but without an id there is nobody to answer, so no reply
    // is written.
    request(encodeRequest(".metric.enable", nullptr, nullptr));
    request(encodeRequest(
        ".metric.disable", [](Amf3Writer& w) { w.writeString(".a"); }, idOf(5)));
    // Asks for a name below the one just disabled, which inherits the state: the answer is false.
    request(encodeRequest(
        ".metric.isEnabled", [](Amf3Writer& w) { w.writeString(".a.b"); }, idOf(6)));
    // Method names are compared with regard to case, so the capital B makes this an unknown
    // method, -2.
    request(encodeRequest(".BufferLength.get", nullptr, idOf(7)));
    request(encodeRequest(".spanThreshold.set", uintParam(50), idOf(8)));
    request(encodeRequest(".nothing", nullptr, nullptr));
    EXPECT_EQ(telemetry.bufferLength(), 256u);
    EXPECT_EQ(telemetry.spanThreshold(), 50u);
    std::vector<DecodedRecord> replies = responses();
    // One field serves both outcomes, as the markers expected here are positive and the error
    // codes negative.
    struct Reply {
        int32_t id;
        int kind; // the result's marker, or -code for an error
    };
    const std::vector<Reply> expected = { { 1, kAmfTrue }, { 2, kAmfInteger }, { 3, -3 }, { 4, -3 }, { 5, kAmfTrue },
        { 6, kAmfFalse }, { 7, -2 }, { 8, kAmfTrue } };
    // Ten requests went in and the two without an id stay silent, which leaves eight replies in
    // the order of the requests.
    ASSERT_EQ(replies.size(), expected.size());
    for (size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i]["id"].asInt(), expected[i].id);
        if (expected[i].kind > 0) {
            EXPECT_EQ(replies[i]["result"].kind(), expected[i].kind) << "id " << expected[i].id;
            EXPECT_EQ(replies[i]["error"].kind(), kAmfNull);
        } else {
            auto error = replies[i].inner("error");
            EXPECT_EQ(replies[i]["result"].kind(), kAmfNull);
            EXPECT_EQ(error["code"].asInt(), expected[i].kind) << "id " << expected[i].id;
            EXPECT_STREQ(error["message"].asText(), expected[i].kind == -2 ? "Invalid method" : "Invalid parameters");
        }
    }
    // The 100 asked for was raised to 256, and the get reports the length in force.
    EXPECT_EQ(replies[1]["result"].asInt(), 256);
}

TEST(TelemetryCommands, TheInvalidMethodReplyEncodesAsTheStreamGivesIt)
{
    VirtualClock clock; // no time passes in the command processing: no ".tlm.commandtime"
    FakeTransport transport;
    Telemetry telemetry(&transport);
    telemetry.beginStream();
    telemetry.flush();
    size_t start = transport.sent.size();
    ErrorRecord error(-2, "Invalid method");
    // The empty payload becomes a null result, since a reply carries either a result or an error.
    ResponseRecord response(TelemetryPayload(), &error, 7);
    // A fresh stream's string table holds the header's names; the reply's own names are new.
    AmfByteStream stream(std::make_shared<AmfContext>());
    stream.writeObject(&response);
    Bytes expected = byteList({ 0x0A, 0x33, 0x13 });
    appendText(expected, ".response");
    expected.push_back(0x0D);
    appendText(expected, "result");
    expected.push_back(0x0B);
    appendText(expected, "error");
    expected.push_back(0x05);
    appendText(expected, "id");
    // The null result, then the error as a nested object with full traits of three members and a
    // class name of six letters.
    expected.insert(expected.end(), { 0x01, 0x0A, 0x33, 0x0D });
    appendText(expected, ".error");
    expected.push_back(0x09);
    appendText(expected, "code");
    expected.push_back(0x0F);
    appendText(expected, "message");
    expected.push_back(0x09);
    appendText(expected, "data");
    // Minus 2 as an AMF3 integer: 29 bits in two's complement, seven in each of the first three
    // bytes and eight in the last. Then a string of 14 letters, 14 * 2 + 1 = 0x1D.
    expected.insert(expected.end(), { 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0x06, 0x1D });
    appendText(expected, "Invalid method");
    // Null for the error's data, then the integer 7 as the id.
    expected.insert(expected.end(), { 0x01, 0x04, 0x07 });
    EXPECT_EQ(Bytes(stream.bytes(), stream.bytes() + stream.length()), expected);
    // Through the stream, without an id nothing goes out.
    Bytes withoutId = encodeRequest(".unknown", nullptr, nullptr);
    telemetry.receive(withoutId.data(), withoutId.size());
    telemetry.processCommands();
    telemetry.flush();
    // Equal sizes rule out a reply and also a record of the time spent on commands.
    EXPECT_EQ(transport.sent.size(), start);
}

TEST_F(TelemetryStream, RequestsAreDecodedOnceWholeWhateverTheirPieces)
{
    telemetry.beginStream();
    Bytes first = encodeRequest(".bufferLength.get", nullptr, idOf(11));
    Bytes second = encodeRequest(".bufferLength.get", nullptr, idOf(12));
    // Split over three receives, each followed by the frame's processing.
    for (size_t cut : { size_t(5), first.size() - 1, first.size() }) {
        // Holds how many bytes have been delivered. The pieces are bytes 0 to 4, then all up to
        // the last but one, then the last byte. The first cut resets it, so a repeated run of the
        // test starts from 0.
        static size_t done = 0;
        done = cut == 5 ? 0 : done;
        telemetry.receive(first.data() + done, cut - done);
        telemetry.processCommands();
        done = cut;
        // Processing an incomplete request must leave its bytes in place, so the reply comes only
        // after the last piece.
        EXPECT_EQ(responses().size(), cut == first.size() ? 1u : 0u) << cut;
    }
    // A number between requests is skipped; two requests in one receive both go.
    Bytes both = byteList({ 0x04, 0x05 });
    both.insert(both.end(), second.begin(), second.end());
    both.insert(both.end(), second.begin(), second.end());
    request(both);
    std::vector<DecodedRecord> replies = responses();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[1]["id"].asInt(), 12);
    EXPECT_TRUE(telemetry.inputUsable());

    // A request of 3000 bytes grows the ring from 1024 to 4096.
    std::string pattern(2950, 'p');
    Bytes large = encodeRequest(
        ".metric.isEnabled", [&](Amf3Writer& w) { w.writeString(pattern.c_str()); }, idOf(13));
    // More than 2048 bytes, so a ring of that size could not hold the request and 4096 is needed.
    ASSERT_GT(large.size(), 2048u);
    EXPECT_EQ(telemetry.ringCapacity(), 1024u);
    request(large);
    EXPECT_EQ(telemetry.ringCapacity(), 4096u);
    EXPECT_EQ(responses().size(), 4u);

    // A malformed value makes the input unusable; the stream itself goes on.
    request(byteList({ 0x12, 0x00 }));
    EXPECT_FALSE(telemetry.inputUsable());
    // A request that was answered before now gets no reply: the input stays unusable, and the
    // count remains 4.
    request(second);
    EXPECT_EQ(responses().size(), 4u);
    telemetry.writeValue(".still", 1.0);
    EXPECT_EQ(records().back().name(), ".still");
}

// A byte array read from the stream keeps a reference list of its own: sharing the reader's, which
// holds the byte array, would keep both alive for good (a request with one in its params leaked so).
TEST(TelemetryCommands, AByteArrayReadFromTheStreamHoldsNoReferenceToItsList)
{
    // Marker 12 for a byte array, then 5 = 2 * 2 + 1 for two bytes, then the bytes 9 and 8.
    Bytes input = byteList({ 12, 5, 9, 8 });
    auto context = std::make_shared<AmfContext>();
    AmfByteStream in(context, input.data(), input.size());
    in.setReadPosition(0);
    AmfByteStream* bytes = nullptr;
    ASSERT_TRUE(in.readByteArray(bytes));
    ASSERT_NE(bytes, nullptr);
    EXPECT_NE(static_cast<Amf3Reader*>(bytes)->context().references, context->references);
    // The class registry is still shared; only the list of references is separate.
    EXPECT_EQ(static_cast<Amf3Reader*>(bytes)->context().registry, context->registry);
    // Comes last, because the reader's list holds the byte array to which the plain pointer
    // refers.
    context->references->clearObjects();
}

TEST_F(TelemetryStream, TheRingGrowsOnlyToItsLimit)
{
    telemetry.beginStream();
    // A string announcing more than the ring's limit never completes: the input gives up.
    Bytes huge = byteList({ 0x0A, 0x33, 0x11 });
    appendText(huge, ".request");
    Bytes chunk(65536, 'q');
    telemetry.receive(huge.data(), huge.size());

    Bytes header = byteList({ 0x0D });
    appendText(header, "method");
    header.insert(header.end(), { 0x0D });
    appendText(header, "params");
    header.insert(header.end(), { 0x05 });
    appendText(header, "id");
    // The length takes four bytes: 0x40 * 2^15 + 1 = 2097153, which is 1048576 * 2 + 1. With the
    // header in front of it the request is larger than the ring may become.
    header.insert(header.end(), { 0x06, 0x80, 0xC0, 0x80, 0x01 }); // a string of 1 MB, the ring's limit
    telemetry.receive(header.data(), header.size());
    // Forty pieces of 64 KB are 2.5 MB, well past the limit, and the bound ends the loop even if
    // the input never gives up.
    for (int i = 0; i < 40 && telemetry.inputUsable(); ++i) {
        telemetry.receive(chunk.data(), chunk.size());
        telemetry.processCommands();
    }
    EXPECT_FALSE(telemetry.inputUsable());
    EXPECT_LE(telemetry.ringCapacity(), Telemetry::kMaximumRingCapacity);
    // Giving up the input must not end the output: the stream goes on sending.
    EXPECT_TRUE(telemetry.isStreaming());
}

} // namespace
} // namespace tapestry
