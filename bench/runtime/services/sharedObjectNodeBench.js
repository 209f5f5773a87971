#!/usr/bin/env node
// An AMF3 library from the npm registry (@astronautlabs/amf 0.0.6 with reflect-metadata, installed
// where node finds it: npm i @astronautlabs/amf@0.0.6 reflect-metadata) on the 10,000-entry object
// that shared_object_bench writes (shared_object_amf3.bin in the folder it ran in): decode, and
// encode of a plain object with the same entries (the library's decoded value does not encode back
// as the object), for comparison with loadFile and flushUnchanged from the same run:
//     cd build/bench && ./shared_object_bench && node ../../bench/runtime/services/sharedObjectNodeBench.js
"use strict";
require("reflect-metadata");
const { AMF3 } = require("@astronautlabs/amf");
const fs = require("fs");

const file = process.argv[2] || "shared_object_amf3.bin";
const bytes = fs.readFileSync(file);

function measure(name, body) {
    body(); // warm-up
    let runs = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    while ((elapsed < 3e9 && runs < 20) || runs < 1) {
        body();
        ++runs;
        elapsed = Number(process.hrtime.bigint() - start);
    }
    const seconds = elapsed / 1e9;
    console.log(`node ${name}: ${(seconds / runs * 1000).toFixed(2)} ms, ${(bytes.length * runs / seconds / 1048576).toFixed(2)} MB/s`);
}

measure("amf3 decode", () => AMF3.Value.deserialize(bytes));
// The entries shared_object_bench writes: integers, strings and doubles in turn.
const plain = {};
for (let i = 0; i < 10000; ++i)
    plain["entry" + i] = i % 3 === 0 ? i : i % 3 === 1 ? "value of entry " + i : i * 0.5;
if (AMF3.Value.any(plain).serialize().length < bytes.length / 2)
    throw new Error("the plain object does not encode as the file's object");
measure("amf3 encode", () => AMF3.Value.any(plain).serialize());
