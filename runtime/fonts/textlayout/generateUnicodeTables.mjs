// Writes the character property tables of the text layout core from the Unicode 5.1.0 character
// database: the npm package @unicode/unicode-5.1.0 (installed by scripts/setup) for the properties
// it carries, and Debian's unicode-data for the two it lacks (canonical decompositions, which never
// change for an assigned character, and East Asian widths), each limited to the characters that
// 5.1.0 assigns (DerivedAge).
//
// usage: node generateUnicodeTables.mjs <package dir> <unicode-data dir> <tables.cpp> <reference.cpp>
// The second output lists every property as plain ranges, straight from the data, for the tests.
import { readFileSync, writeFileSync, readdirSync, existsSync } from 'node:fs';

const [pkg, ucd, outTables, outReference] = process.argv.slice(2);
const MAX = 0x110000;

async function valueSets(property)
{
    const result = new Map();
    for (const name of readdirSync(`${pkg}/${property}`)) {
        const file = `${pkg}/${property}/${name}/code-points.mjs`;
        if (existsSync(file))
            result.set(name, (await import(file)).default);
    }
    return result;
}

// Fills a per-code-point array from the value folders of a property, by a name -> number map.
async function propertyArray(property, numbers, fallback)
{
    const values = new Int32Array(MAX).fill(fallback);
    const sets = await valueSets(property);
    for (const [name, number] of Object.entries(numbers)) {
        if (!sets.has(name))
            throw new Error(`${property}: no value ${name}`);
        for (const cp of sets.get(name))
            values[cp] = number;
    }
    return values;
}

function readUcd(file)
{
    const lines = [];
    for (const raw of readFileSync(`${ucd}/${file}`, 'utf8').split('\n')) {
        const line = raw.replace(/#.*/, '').trim();
        if (!line)
            continue;
        const fields = line.split(';').map((f) => f.trim());
        const [a, b] = fields[0].split('..').map((h) => parseInt(h, 16));
        lines.push({ first: a, last: b === undefined ? a : b, fields });
    }
    return lines;
}

// Characters assigned in 5.1.0, by DerivedAge.
const assigned51 = new Uint8Array(MAX);
for (const { first, last, fields } of readUcd('DerivedAge.txt')) {
    const [major, minor] = fields[1].split('.').map(Number);
    if (major < 5 || (major === 5 && minor <= 1))
        assigned51.fill(1, first, last + 1);
}

// General category: 8 * group + member.
const categoryNumbers = {
    Control: 9, Format: 10, Unassigned: 11, Private_Use: 12, Surrogate: 13,
    Lowercase_Letter: 17, Modifier_Letter: 18, Other_Letter: 19, Titlecase_Letter: 20, Uppercase_Letter: 21,
    Spacing_Mark: 25, Enclosing_Mark: 26, Nonspacing_Mark: 27,
    Decimal_Number: 33, Letter_Number: 34, Other_Number: 35,
    Connector_Punctuation: 41, Dash_Punctuation: 42, Close_Punctuation: 43, Final_Punctuation: 44,
    Initial_Punctuation: 45, Other_Punctuation: 46, Open_Punctuation: 47,
    Currency_Symbol: 49, Modifier_Symbol: 50, Math_Symbol: 51, Other_Symbol: 52,
    Line_Separator: 57, Paragraph_Separator: 58, Space_Separator: 59,
};
const category = await propertyArray('General_Category', categoryNumbers, 11);

const scriptNumbers = {
    Arabic: 1, Armenian: 2, Balinese: 3, Bengali: 4, Bopomofo: 5, Braille: 6, Buginese: 7, Buhid: 8,
    Canadian_Aboriginal: 9, Cherokee: 10, Cypriot: 12, Cyrillic: 13, Devanagari: 14, Deseret: 15,
    Ethiopic: 16, Georgian: 17, Glagolitic: 18, Gothic: 19, Greek: 20, Gujarati: 21, Gurmukhi: 22,
    Hangul: 23, Han: 24, Hanunoo: 25, Hebrew: 26, Hiragana: 27, Old_Italic: 29, Katakana: 30,
    Kharoshthi: 31, Khmer: 32, Kannada: 33, Lao: 34, Latin: 35, Limbu: 36, Linear_B: 37, Malayalam: 38,
    Mongolian: 39, Myanmar: 40, Nko: 41, Ogham: 42, Oriya: 43, Osmanya: 44, Phags_Pa: 45, Phoenician: 46,
    Runic: 47, Shavian: 48, Sinhala: 49, Syloti_Nagri: 50, Syriac: 51, Tagbanwa: 52, Tai_Le: 53,
    New_Tai_Lue: 54, Tamil: 55, Telugu: 56, Tifinagh: 57, Tagalog: 58, Thaana: 59, Thai: 60, Tibetan: 61,
    Ugaritic: 62, Old_Persian: 63, Cuneiform: 64, Yi: 65, Coptic: 66, Carian: 67, Cham: 68, Kayah_Li: 69,
    Lepcha: 70, Lycian: 71, Lydian: 72, Ol_Chiki: 73, Rejang: 74, Saurashtra: 75, Sundanese: 76, Vai: 77,
    Common: 126, Inherited: 126,
};
// Code points without a script take the script of the range before them.
const script = await propertyArray('Script', scriptNumbers, -1);
for (let cp = 0; cp < MAX; ++cp) {
    if (script[cp] < 0)
        script[cp] = cp === 0 ? 126 : script[cp - 1];
}

const graphemeNumbers = {
    Other: 0, CR: 1, LF: 2, Control: 3, Extend: 4, L: 5, V: 6, T: 7, LV: 8, LVT: 9, Prepend: 10, SpacingMark: 11,
};
const grapheme = await propertyArray('Grapheme_Cluster_Break', graphemeNumbers, 0);

// The engine's additions: viramas and consonants of the scripts that form conjuncts.
const conjunctScripts = new Set([14, 4, 22, 21, 43, 55, 56, 33, 38, 49, 40, 32, 31, 3]);
for (const { first, last, fields } of readUcd('IndicSyllabicCategory.txt')) {
    for (let cp = first; cp <= last; ++cp) {
        if (!assigned51[cp] || !conjunctScripts.has(script[cp]))
            continue;
        if (fields[1] === 'Virama' || fields[1] === 'Invisible_Stacker')
            grapheme[cp] = category[cp] === 25 ? 12 : 13;
        else if (fields[1] === 'Consonant' && category[cp] === 19)
            grapheme[cp] = 14;
    }
}

const lineNumbers = {
    Open_Punctuation: 0, Close_Punctuation: 1, Quotation: 2, Glue: 3, Nonstarter: 4, Exclamation: 5,
    Break_Symbols: 6, Infix_Numeric: 7, Prefix_Numeric: 8, Postfix_Numeric: 9, Numeric: 10, Alphabetic: 11,
    Ideographic: 12, Inseparable: 13, Hyphen: 14, Break_After: 15, Break_Before: 16, Break_Both: 17,
    ZWSpace: 18, Combining_Mark: 19, Word_Joiner: 20, H2: 21, H3: 22, JL: 23, JV: 24, JT: 25,
    Contingent_Break: 26, Mandatory_Break: 27, Carriage_Return: 28, Line_Feed: 29, Next_Line: 30, Space: 31,
    Ambiguous: 32, Complex_Context: 33, Surrogate: 34, Unknown: 35,
};
const line = await propertyArray('Line_Break', lineNumbers, 35);

const wordNumbers = {
    ExtendNumLet: 0, Format: 1, Katakana: 2, ALetter: 3, MidLetter: 4, MidNum: 5, Numeric: 6, Other: 7,
    CR: 8, LF: 9, Extend: 10, MidNumLet: 11, Newline: 12,
};
const word = await propertyArray('Word_Break', wordNumbers, 7);

const bidiNumbers = {
    Arabic_Letter: 0, Arabic_Number: 1, Paragraph_Separator: 2, Boundary_Neutral: 3, Common_Separator: 4,
    European_Number: 5, European_Separator: 6, European_Terminator: 7, Left_To_Right: 8,
    Left_To_Right_Embedding: 9, Left_To_Right_Override: 10, Nonspacing_Mark: 11, Other_Neutral: 12,
    Pop_Directional_Format: 13, Right_To_Left: 14, Right_To_Left_Embedding: 15, Right_To_Left_Override: 16,
    Segment_Separator: 17, White_Space: 18,
};
const bidi = await propertyArray('Bidi_Class', bidiNumbers, 8);

// Joining types: the listed ones, then T for the unlisted marks and format characters.
const joiningNumbers = { Non_Joining: 0, Join_Causing: 1, Dual_Joining: 3, Right_Joining: 5 };
const joining = await propertyArray('Joining_Type', joiningNumbers, -1);
const transparentSet = await valueSets('Joining_Type');
if (transparentSet.has('Transparent'))
    for (const cp of transparentSet.get('Transparent'))
        joining[cp] = 2;
if (transparentSet.has('Left_Joining'))
    for (const cp of transparentSet.get('Left_Joining'))
        joining[cp] = 4;
for (let cp = 0; cp < MAX; ++cp) {
    if (joining[cp] < 0)
        joining[cp] = category[cp] === 27 || category[cp] === 26 || category[cp] === 10 ? 2 : 0;
}

// East Asian width: the current file for the characters 5.1.0 assigns; unassigned code points take
// the file's defaults (W in the ideograph blocks and planes, N elsewhere).
const widthNumbers = { A: 0, F: 1, H: 2, Na: 3, N: 4, W: 5 };
const width = new Int32Array(MAX).fill(4);
const ideographic = [[0x3400, 0x4DBF], [0x4E00, 0x9FFF], [0xF900, 0xFAFF], [0x20000, 0x2FFFD], [0x30000, 0x3FFFD]];
for (const [a, b] of ideographic)
    width.fill(5, a, b + 1);
for (const { first, last, fields } of readUcd('EastAsianWidth.txt')) {
    for (let cp = first; cp <= last; ++cp) {
        if (assigned51[cp])
            width[cp] = widthNumbers[fields[1]];
    }
}

const binary = async (name) => {
    const values = new Int32Array(MAX);
    for (const cp of (await import(`${pkg}/Binary_Property/${name}/code-points.mjs`)).default)
        values[cp] = 1;
    return values;
};
const whiteSpace = await binary('White_Space');
const ignorable = await binary('Default_Ignorable_Code_Point');
const selectors = await binary('Variation_Selector');
for (let cp = 0; cp < MAX; ++cp) {
    if (selectors[cp])
        ignorable[cp] = 2;
}
for (const cp of [0x180B, 0x180C, 0x180D])
    ignorable[cp] = 2;

// ---- packed range tables -------------------------------------------------------------------------

// Runs of equal values, as [start, value] pairs; a sentinel entry closes the table at 0x110000.
function runs(valueAt)
{
    const entries = [];
    let last = null;
    for (let cp = 0; cp < MAX; ++cp) {
        const v = valueAt(cp);
        if (v !== last) {
            entries.push([cp, v]);
            last = v;
        }
    }
    return entries;
}

function packed(name, entries, shift)
{
    const words = entries.map(([start, value]) => ((value << shift) >>> 0 | start) >>> 0);
    words.push(0x110000);
    let split1 = words.findIndex((w) => (w & 0x1FFFFF) >= 128);
    let split2 = words.findIndex((w) => (w & 0x1FFFFF) >= 256);
    return { name, words, split1, split2 };
}

// The category table: ranges that alternate Lu and Ll are one entry with value 1 (Lu on even code
// points) or 2 (Lu on odd ones).
function categoryEntries()
{
    const entries = [];
    let cp = 0;
    const alternates = (c) => (category[c] === 21 || category[c] === 17) && c + 1 < MAX &&
        (category[c + 1] === 21 || category[c + 1] === 17) && category[c] !== category[c + 1];
    while (cp < MAX) {
        let end = cp + 1;
        if (alternates(cp) && alternates(cp + 1) && alternates(cp + 2)) {
            while (end < MAX && alternates(end - 1))
                ++end;
            const luEven = (category[cp] === 21) === (cp % 2 === 0);
            entries.push([cp, luEven ? 1 : 2]);
        } else {
            while (end < MAX && category[end] === category[cp] && !(alternates(end) && alternates(end + 1) && alternates(end + 2)))
                ++end;
            entries.push([cp, category[cp]]);
        }
        cp = end;
    }
    return entries;
}

const isHangulSyllable = (cp) => cp >= 0xAC00 && cp <= 0xD7A3;
const tables = [
    packed('kCategoryTable', categoryEntries(), 26),
    packed('kGraphemeScriptTable',
        runs((cp) => ((isHangulSyllable(cp) ? 8 : grapheme[cp]) << 7) | script[cp]), 21),
    packed('kLineWordTable', runs((cp) => ((isHangulSyllable(cp) ? 21 : line[cp]) << 4) | word[cp]), 21),
    packed('kBidiTable', runs((cp) => bidi[cp]), 21),
    packed('kWidthTable', runs((cp) => width[cp]), 21),
    packed('kJoiningTable', runs((cp) => joining[cp]), 21),
    packed('kWhiteSpaceTable', runs((cp) => whiteSpace[cp]), 21),
    packed('kIgnorableTable', runs((cp) => ignorable[cp]), 21),
];

// ---- case mappings -------------------------------------------------------------------------------

const mapOf = async (path) => (await import(`${pkg}/${path}/code-points.mjs`)).default;
const simpleUpper = await mapOf('Simple_Case_Mapping/Uppercase');
const simpleLower = await mapOf('Simple_Case_Mapping/Lowercase');
const specialUpper = await mapOf('Special_Casing/Uppercase');
const specialLower = await mapOf('Special_Casing/Lowercase');
const turkicUpper = await mapOf('Special_Casing/Uppercase--tr');
// Capital I lower-cases to dotless i unless a combining dot above follows: the usual case.
const turkicLower = new Map([...await mapOf('Special_Casing/Lowercase--tr'),
    ...await mapOf('Special_Casing/Lowercase--tr--Not_Before_Dot')]);

const fullUpper = (cp) => specialUpper.get(cp) ?? [simpleUpper.get(cp) ?? cp];
const fullLower = (cp) => specialLower.get(cp) ?? [simpleLower.get(cp) ?? cp];
const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

// Conditional variants: [condition bits, variant upper, variant lower] (undefined keeps the default).
const variants = new Map();
for (const [cp, upper] of turkicUpper)
    if (!same(upper, fullUpper(cp)))
        variants.set(cp, [1, upper, undefined]);
for (const [cp, lower] of turkicLower)
    if (!same(lower, fullLower(cp)))
        variants.set(cp, [1, variants.get(cp)?.[1], lower]);
variants.set(0xDF, [2, [0x1E9E], undefined]);
for (const cp of [0x345, ...Array.from({ length: 0x80 }, (_, i) => 0x1F80 + i)]) {
    const upper = fullUpper(cp);
    if (upper.length > 1 && upper[upper.length - 1] === 0x399)
        variants.set(cp, [4, [simpleUpper.get(cp) ?? cp], undefined]);
}
variants.set(0x345, [4, [0x345], undefined]);

const deltaUpper = [];
const deltaLower = [];
const specialWords = [];
const specialUnits = [];
const specialIndex = new Map();

function specialWord(cp, upper, lower, condition)
{
    const start = specialUnits.length;
    const encode = (list) => (list.length === 1 && list[0] === cp ? [] : list);
    const u = encode(upper);
    const l = encode(lower);
    if (u.length > 3 || l.length > 3 || [...u, ...l].some((c) => c > 0xFFFF))
        throw new Error(`special casing of ${cp.toString(16)} does not fit`);
    specialUnits.push(...u, ...l);
    return ((condition << 28) | (u.length << 26) | (l.length << 22) | start) >>> 0;
}

function specialOf(cp)
{
    if (!specialIndex.has(cp)) {
        const v = variants.get(cp);
        const upper = fullUpper(cp);
        const lower = fullLower(cp);
        const condition = v ? v[0] : 0;
        specialWords.push(specialWord(cp, upper, lower, condition),
            v ? specialWord(cp, v[1] ?? upper, v[2] ?? lower, 0) : specialWord(cp, upper, lower, 0));
        specialIndex.set(cp, specialWords.length / 2 - 1);
    }
    return specialIndex.get(cp);
}

function indexOf(list, value)
{
    let i = list.indexOf(value);
    if (i < 0) {
        list.push(value);
        i = list.length - 1;
    }
    return i;
}

// The (kind, index) encodings that give a code point its mappings.
function caseEncodings(cp)
{
    const upper = fullUpper(cp);
    const lower = fullLower(cp);
    const u = upper.length === 1 ? upper[0] : -1;
    const l = lower.length === 1 ? lower[0] : -1;
    if (variants.has(cp) || u < 0 || l < 0)
        return [[6, specialOf(cp)]];
    const result = [];
    if (u === cp && l === cp)
        result.push([0, 0]);
    const even = cp % 2 === 0;
    if ((even && u === cp && l === cp + 1) || (!even && u === cp - 1 && l === cp))
        result.push([1, 0]);
    if ((!even && u === cp && l === cp + 1) || (even && u === cp - 1 && l === cp))
        result.push([2, 0]);
    for (let k = 0; k < 3; ++k) {
        if (u === cp - k && l === cp + 2 - k && (u !== cp || l !== cp))
            result.push([3, k]);
    }
    if (l === cp && u !== cp)
        result.push([4, indexOf(deltaUpper, cp - u)]);
    if (u === cp && l !== cp)
        result.push([5, indexOf(deltaLower, l - cp)]);
    if (result.length === 0)
        return [[6, specialOf(cp)]];
    return result;
}

const caseEntries = [];
{
    let current = null;
    for (let cp = 0; cp < MAX; ++cp) {
        const options = caseEncodings(cp);
        const keep = current && options.some(([k, i]) => k === current[0] && i === current[1]) && current[0] !== 3;
        if (!keep) {
            current = options[0];
            caseEntries.push([cp, (current[0] << 8) | current[1]]);
        }
    }
}
if (deltaUpper.length > 256 || deltaLower.length > 256 || specialWords.length / 2 > 256)
    throw new Error('case tables overflow their 8-bit indices');
tables.push(packed('kCaseTable', caseEntries, 21));

// ---- composition trie ----------------------------------------------------------------------------

const decomposition = new Map();
const excluded = new Set();
for (const { first, fields } of readUcd('UnicodeData.txt')) {
    if (fields[5] && !fields[5].startsWith('<') && assigned51[first])
        decomposition.set(first, fields[5].split(' ').map((h) => parseInt(h, 16)));
}
for (const { first, last, fields } of readUcd('DerivedNormalizationProps.txt')) {
    if (fields[1] === 'Full_Composition_Exclusion')
        for (let cp = first; cp <= last; ++cp)
            excluded.add(cp);
}
const fullDecomposition = (cp) => (decomposition.has(cp) ? decomposition.get(cp).flatMap(fullDecomposition) : [cp]);
const sequences = new Map();
for (const cp of decomposition.keys()) {
    if (cp > 0xFFFF)
        continue;
    const seq = fullDecomposition(cp);
    if (seq.length < 2)
        continue;
    const key = seq.join(',');
    const previous = sequences.get(key);
    if (previous === undefined || (excluded.has(previous) && !excluded.has(cp)))
        sequences.set(key, cp);
}
const root = { children: new Map(), result: 0xFFFF };
for (const [key, cp] of sequences) {
    let node = root;
    for (const code of key.split(',').map(Number)) {
        if (!node.children.has(code))
            node.children.set(code, { children: new Map(), result: 0xFFFF });
        node = node.children.get(code);
    }
    node.result = cp;
}
const trie = [];
function emit(node)
{
    const at = trie.length;
    const codes = [...node.children.keys()].sort((a, b) => a - b);
    trie.push(codes.length, node.result);
    const slots = [];
    for (const code of codes) {
        trie.push(code, 0);
        slots.push(trie.length - 1);
    }
    codes.forEach((code, i) => {
        const child = node.children.get(code);
        if (child.children.size === 0 && child.result < 0x8000) {
            trie[slots[i]] = child.result;
        } else {
            const index = emit(child);
            if (index > 0x7FFF)
                throw new Error('composition trie too large');
            trie[slots[i]] = 0x8000 | index;
        }
    });
    return at;
}
emit(root);

// ---- mirroring -----------------------------------------------------------------------------------

const mirrorMap = (await import(`${pkg}/Bidi_Mirroring_Glyph/index.mjs`)).default;
const mirror = new Map([...mirrorMap].map(([cp, s]) => [cp, s.codePointAt(0)]));
const mirrorPairs = [];
const mirrorOthers = [];
for (const [cp, m] of [...mirror].sort((a, b) => a[0] - b[0])) {
    if (m === cp + 1 && mirror.get(m) === cp)
        mirrorPairs.push(cp);
    else if (!(m === cp - 1 && mirror.get(m) === cp))
        mirrorOthers.push(((m << 16) | cp) >>> 0);
}

// ---- output --------------------------------------------------------------------------------------

const hex = (v) => (v < 0 ? `${v}` : `0x${v.toString(16).toUpperCase()}`);
const list = (values, perLine = 8) => {
    const lines = [];
    for (let i = 0; i < values.length; i += perLine)
        lines.push('    ' + values.slice(i, i + perLine).map(hex).join(', ') + ',');
    return lines.join('\n');
};

let out = '// Generated by generateUnicodeTables.mjs from the Unicode 5.1.0 character database. Do not edit.\n';
out += '#include "UnicodeTables.h"\n\nnamespace tapestry::fonts::tables {\n\n';
for (const t of tables) {
    out += `const uint32_t ${t.name}Entries[] = {\n${list(t.words)}\n};\n`;
    out += `const RangeTable ${t.name} = {${t.name}Entries, ${t.split1}, ${t.split2}, ${t.words.length}};\n\n`;
}
out += `const int32_t kCaseDeltaUpper[] = {\n${list(deltaUpper)}\n};\n`;
out += `const int32_t kCaseDeltaLower[] = {\n${list(deltaLower)}\n};\n`;
out += `const uint32_t kSpecialCasing[] = {\n${list(specialWords)}\n};\n`;
out += `const uint16_t kSpecialCasingUnits[] = {\n${list(specialUnits)}\n};\n`;
out += `const uint16_t kCompositionTrie[] = {\n${list(trie)}\n};\n`;
out += `const uint16_t kMirrorPairs[] = {\n${list(mirrorPairs)}\n};\n`;
out += `const uint32_t kMirrorOthers[] = {\n${list(mirrorOthers)}\n};\n`;
out += `const uint32_t kMirrorPairCount = ${mirrorPairs.length};\n`;
out += `const uint32_t kMirrorOtherCount = ${mirrorOthers.length};\n`;
out += '\n} // namespace tapestry::fonts::tables\n';
writeFileSync(outTables, out);

// The reference: each property as [start, value] runs straight from the data, one value per code
// point (no alternating ranges, no shared tables, no Hangul markers); case mappings as lists.
const referenceProperty = (name, values) => {
    const r = runs((cp) => values[cp]);
    return `extern const uint32_t ${name}[] = {\n${list(r.flatMap(([s, v]) => [s, v]))}\n};\n` +
        `extern const uint32_t ${name}Count = ${r.length};\n`;
};
const hangul = (values, lv, lvt) => {
    const copy = values.slice();
    for (let cp = 0xAC00; cp <= 0xD7A3; ++cp)
        copy[cp] = (cp - 0xAC00) % 28 === 0 ? lv : lvt;
    return copy;
};
let ref = '// Generated by generateUnicodeTables.mjs from the Unicode 5.1.0 character database. Do not edit.\n';
ref += '#include <cstdint>\n\nnamespace tapestry::fonts::reference {\n\n';
ref += referenceProperty('kCategory', category);
ref += referenceProperty('kGrapheme', hangul(grapheme, 8, 9));
ref += referenceProperty('kScript', script);
ref += referenceProperty('kLine', hangul(line, 21, 22));
ref += referenceProperty('kWord', word);
ref += referenceProperty('kBidi', bidi);
ref += referenceProperty('kWidth', width);
ref += referenceProperty('kJoining', joining);
ref += referenceProperty('kWhiteSpace', whiteSpace);
ref += referenceProperty('kIgnorable', ignorable);
const mappings = [];
for (let cp = 0; cp < MAX; ++cp) {
    const upper = fullUpper(cp);
    const lower = fullLower(cp);
    const pad = (l) => [...l, ...Array(3 - l.length).fill(0)];
    if (!same(upper, [cp]) || !same(lower, [cp]))
        mappings.push(cp, upper.length, ...pad(upper), lower.length, ...pad(lower));
}
ref += `// code point, upper count, 3 upper code points, lower count, 3 lower code points\n`;
ref += `extern const uint32_t kCaseMappings[] = {\n${list(mappings)}\n};\n`;
ref += `extern const uint32_t kCaseMappingCount = ${mappings.length / 9};\n`;
const mirrors = [...mirror].sort((a, b) => a[0] - b[0]).flat();
ref += `extern const uint32_t kMirrors[] = {\n${list(mirrors)}\n};\nextern const uint32_t kMirrorCount = ${mirrors.length / 2};\n`;
ref += '\n} // namespace tapestry::fonts::reference\n';
writeFileSync(outReference, ref);
