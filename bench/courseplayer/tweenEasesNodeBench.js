#!/usr/bin/env node
// npm's "eases" evaluating the easing calls of tween_bench's frame: 50 objects, each asking for
// its position (quadratic in-out), scale (cubic out), rotation (sine in), alpha (linear) and
// colour (exponential in-out, five calls: tint strength, tint colour, brightness and saturation
// twice) at the frame's time. Prints the microseconds of one frame, the median of argv[2] (default
// 9) runs of 2,000 frames after a warm-up.
//     cd build/bench && ./tween_bench && NODE_PATH=$(npm root -g) node ../../bench/courseplayer/tweenEasesNodeBench.js
"use strict";

const quadInOut = require("eases/quad-in-out");
const cubicOut = require("eases/cubic-out");
const sineIn = require("eases/sine-in");
const linear = require("eases/linear");
const expoInOut = require("eases/expo-in-out");

const objects = 50, frames = 2000, duration = 1000;
let sink = 0;

function frame(n) {
    const time = (n * 16) % (duration + 1);
    for (let i = 0; i < objects; ++i) {
        const f = Math.max(0, Math.min(duration, time + i)) / duration;
        sink += quadInOut(f) + cubicOut(f) + sineIn(f) + linear(f);
        for (let k = 0; k < 5; ++k)
            sink += expoInOut(f);
    }
}

function run() {
    const start = process.hrtime.bigint();
    for (let n = 0; n < frames; ++n)
        frame(n);
    return Number(process.hrtime.bigint() - start) / 1000 / frames;
}

run();
const runs = [];
for (let r = Number(process.argv[2] || 9); r > 0; --r)
    runs.push(run());
runs.sort((a, b) => a - b);
console.log(runs[runs.length >> 1].toFixed(4));
if (sink === 42)
    console.error("");
