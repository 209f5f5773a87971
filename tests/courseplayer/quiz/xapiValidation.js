// Runs statements through the npm xAPI validator: reads one statement (JSON) per line of the file
// named by the first argument and prints, per statement, the paths of the validator's warnings
// (dot-joined, separated by blanks; an empty line for a valid statement).
const fs = require('fs');
const validate = require('@learninglocker/xapi-validation').default;

for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
    if (line.trim() === '')
        continue;
    const warnings = validate(JSON.parse(line));
    console.log(warnings.map((warning) => warning.path.join('.')).join(' '));
}
