#!/usr/bin/env node
// node's Array sort on the data array_bench sorts, for comparison with its figures from the same
// run: 100,000 (or argv[2]) pseudo-random integers below 1,000,000 from the same generator, sorted
// numerically, in the default string order (numbers as strings) and, as strings, in string order.
// Each sort copies the array first, as array_bench does outside its timing; the copy is timed apart
// and subtracted.
//     cd build/bench && ./array_bench --benchmark_filter=sort && node ../../bench/runtime/vm/arraySortNodeBench.js
"use strict";

const count = Number(process.argv[2] || 100000);

function values() {
    let seed = 1;
    const out = [];
    for (let i = 0; i < count; ++i) {
        seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
        out.push((seed >>> 8) % 1000000);
    }
    return out;
}

function measure(name, source, sort) {
    sort(source.slice()); // warm-up
    let runs = 0;
    let sorting = 0n;
    const start = process.hrtime.bigint();
    while (process.hrtime.bigint() - start < 2000000000n || runs < 5) {
        const copy = source.slice();
        const before = process.hrtime.bigint();
        sort(copy);
        sorting += process.hrtime.bigint() - before;
        ++runs;
    }
    const millis = Number(sorting) / 1e6 / runs;
    console.log(`node ${name}/${count}: ${millis.toFixed(2)} ms`);
}

const numbers = values();
const strings = numbers.map(String);
measure("sortNumbers", numbers, (a) => a.sort((x, y) => x - y));
measure("sortNumbersAsStrings", numbers, (a) => a.sort());
measure("sortStrings", strings, (a) => a.sort());
