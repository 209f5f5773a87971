#!/usr/bin/env node
// JSON.parse and JSON.stringify in node on course_json_bench's statements file: prints the milliseconds of
// one call, the median of argv[4] (default 9) runs after a warm-up.
//     node bench/courseplayer/jsonNodeBench.js parse|stringify FILE [RUNS]
"use strict";

const fs = require("fs");
const mode = process.argv[2];
const text = fs.readFileSync(process.argv[3], "utf8");
const runs = Number(process.argv[4] || 9);
const value = JSON.parse(text);
let sink = 0;

function once() {
    const start = process.hrtime.bigint();
    if (mode === "parse")
        sink += JSON.parse(text).length;
    else
        sink += JSON.stringify(value).length;
    return Number(process.hrtime.bigint() - start) / 1e6;
}

once();
const times = [];
for (let i = 0; i < runs; ++i)
    times.push(once());
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)].toFixed(3));
if (sink < 0)
    console.error(sink);
