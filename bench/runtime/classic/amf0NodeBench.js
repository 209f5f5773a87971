#!/usr/bin/env node
// An AMF0 library from the npm registry (@astronautlabs/amf 0.0.6 with reflect-metadata, installed
// where node finds it: npm i @astronautlabs/amf@0.0.6 reflect-metadata) on the message that
// classic_values_bench writes (classic_amf0_message.bin in the folder it ran in): decode, and encode
// of the decoded value, in MB/s of the message's bytes, for comparison with amf0Decode and
// amf0Encode from the same run:
//     cd build/bench && ./classic_values_bench && node ../../bench/runtime/classic/amf0NodeBench.js
"use strict";
require("reflect-metadata");
const { AMF0 } = require("@astronautlabs/amf");
const fs = require("fs");

const file = process.argv[2] || "classic_amf0_message.bin";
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

let decoded = null;
measure("amf0 decode", () => { decoded = AMF0.Value.deserialize(bytes); });
const plain = decoded.value;
measure("amf0 encode", () => AMF0.Value.any(plain).serialize());
