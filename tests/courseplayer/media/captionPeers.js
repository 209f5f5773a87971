// Reads caption files with the npm readers the caption tests compare with: webvtt-parser for
// WebVTT, subsrt for the other forms. Usage: node captionPeers.js FORMAT FILE [REPEAT]
// (FORMAT: vtt, srt or sbv). Prints one line per cue: start and end in milliseconds and the cue
// text with its line feeds written as \n, tab-separated; with REPEAT, parses the file that many
// times and prints only the milliseconds the parses took.
'use strict';
const fs = require('fs');

const [format, file, repeat] = process.argv.slice(2);
const text = fs.readFileSync(file, 'utf8');

function parse() {
    if (format === 'vtt') {
        const { WebVTTParser } = require('webvtt-parser');
        const tree = new WebVTTParser().parse(text, 'metadata');
        return tree.cues.map((c) => [Math.round(c.startTime * 1000), Math.round(c.endTime * 1000), c.text]);
    }
    const subsrt = require('subsrt');
    return subsrt
        .parse(text, { format })
        .filter((c) => c.type === 'caption')
        .map((c) => [c.start, c.end, c.content]);
}

if (repeat) {
    const times = Number(repeat);
    const started = process.hrtime.bigint();
    for (let i = 0; i < times; ++i)
        parse();
    console.log(Number(process.hrtime.bigint() - started) / 1e6 / times);
} else {
    for (const [start, end, body] of parse())
        console.log(`${start}\t${end}\t${body.replace(/\r/g, '').replace(/\n/g, '\\n')}`);
}
