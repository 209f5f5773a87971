#!/usr/bin/env node
// node's JSON.parse and JSON.stringify on the document json_bench writes (json_bench_document.json
// in the folder it ran in), in MB/s of the document's bytes, for comparison with json_bench's
// figures from the same run:
//     cd build/bench && ./json_bench && node ../../bench/runtime/vm/jsonNodeBench.js
"use strict";
const fs = require("fs");

const file = process.argv[2] || "json_bench_document.json";
const text = fs.readFileSync(file, "utf8");
const bytes = Buffer.byteLength(text, "utf8");

function measure(name, body) {
    body(); // warm-up
    let runs = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    while (elapsed < 2e9 || runs < 5) {
        body();
        ++runs;
        elapsed = Number(process.hrtime.bigint() - start);
    }
    const seconds = elapsed / 1e9;
    console.log(`node ${name}: ${(seconds / runs * 1000).toFixed(2)} ms, ${(bytes * runs / seconds / 1048576).toFixed(1)} MB/s`);
}

let value = null;
measure("parse", () => { value = JSON.parse(text); });
measure("stringify", () => JSON.stringify(value));
