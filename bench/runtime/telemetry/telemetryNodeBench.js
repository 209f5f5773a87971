#!/usr/bin/env node
// @astronautlabs/amf (0.0.6, with reflect-metadata, where node finds it) on what telemetry_bench
// writes to its working folder: ten frames of the stream's records (telemetry_frames.bin) decoded,
// the same records encoded again from the decoded values (as the library writes objects: traits
// inline, numbers by its own choice), and the 1 MB request stream
// (telemetry_requests.bin) decoded, each in ms per frame or per MB beside the program's own figures.
// The stream's string and traits tables are kept beside the library (amfStreamTables.js).
//     cd build/bench && ./telemetry_bench
"use strict";
const fs = require("fs");
const path = require("path");
const { AMF3, decodeAll } = require(path.join(__dirname, "../../../tests/fixtures/telemetry/amfStreamTables.js"));

const frames = fs.readFileSync(process.argv[2] || "telemetry_frames.bin");
const requests = fs.readFileSync(process.argv[3] || "telemetry_requests.bin");

function measure(body) {
    body(); // warm-up
    let runs = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    while ((elapsed < 3e9 && runs < 20) || runs < 1) {
        body();
        ++runs;
        elapsed = Number(process.hrtime.bigint() - start);
    }
    return elapsed / 1e6 / runs; // ms a run
}

let records = [];
const decodeFrames = measure(() => { records = decodeAll(frames); });
// The library's object writer fails on boolean members: the regions' "modified" goes as 0 or 1.
const noBooleans = (v) => (typeof v === "boolean" ? Number(v)
    : v && typeof v === "object" ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, noBooleans(x)])) : v);
const plain = records.map((r) => noBooleans(r.value));
const encodeFrames = measure(() => { for (const value of plain) AMF3.Value.object(value).serialize(); });
let count = 0;
const decodeRequests = measure(() => { count = decodeAll(requests).length; });
const perFrame = records.length / 10;
console.log(`node peer: ${records.length} records (${perFrame} a frame) of ${frames.length} bytes`);
console.log(`node peer: decode ${(decodeFrames / 10).toFixed(3)} ms a frame, encode ${(encodeFrames / 10).toFixed(3)} ms a frame`);
console.log(`node peer: ${count} requests of ${requests.length} bytes decoded in ${decodeRequests.toFixed(1)} ms (${(decodeRequests * 1048576 / requests.length).toFixed(1)} ms a MB)`);
