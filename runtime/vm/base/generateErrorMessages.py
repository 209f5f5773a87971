#!/usr/bin/env python3
"""Writes the VM's error message table as C++ from ErrorMessages.tsv, or with --player the player's
from runtime/player/PlayerErrorMessages.tsv.

Each line of the table file holds an error id, the error classes that raise it ("-" when the raising code
alone decides) and the message template, separated by tabs; lines that begin with '#' and blank lines are
ignored. The ids must lie in 1000-3735, each appear once and be sorted; a template may use no other
placeholders than %1, %2 and %3. The complete table has 166 ids: more is an error, fewer is reported with
the count found. Nothing is written when the table is refused.

The player's table follows the same rules with its own ids (530 of them, from 2000 to 3790, listed
below), placeholders %1 to %8 and its own C++ names.

usage: generateErrorMessages.py [--player] table.tsv output.cpp
"""
import re
import sys

PLAYER_ID_RANGES = ((2000, 2003), (2005, 2005), (2009, 2011), (2013, 2015), (2017, 2029), (2031, 2039),
                    (2041, 2042), (2044, 2044), (2046, 2049), (2051, 2057), (2059, 2063), (2065, 2071),
                    (2073, 2075), (2077, 2079), (2082, 2084), (2086, 2087), (2094, 2103), (2108, 2116),
                    (2118, 2119), (2121, 2127), (2129, 2134), (2136, 2172), (2174, 2196), (2200, 2205),
                    (2500, 2502), (3000, 3016), (3100, 3141), (3143, 3143), (3200, 3230), (3300, 3370),
                    (3400, 3402), (3500, 3503), (3600, 3732), (3736, 3790))

TABLES = {
    'vm': {
        'ids': set(range(1000, 3736)), 'range': '1000-3735', 'count': 166, 'placeholders': '123',
        'source': 'ErrorMessages.tsv', 'header': 'runtime/vm/base/ErrorMessages.h', 'namespace': 'mvmplus',
        'entry': 'ErrorMessageEntry', 'function': 'errorMessageTable',
    },
    'player': {
        'ids': set(i for first, last in PLAYER_ID_RANGES for i in range(first, last + 1)),
        'range': "the player's ids", 'count': 530, 'placeholders': '12345678',
        'source': 'PlayerErrorMessages.tsv', 'header': 'runtime/player/PlayerErrorMessages.h',
        'namespace': 'tapestry', 'entry': 'mvmplus::ErrorMessageEntry', 'function': 'playerErrorMessageTable',
    },
}
TABLE = TABLES['vm']

CLASS_NAME = re.compile(r'(?:[A-Z][A-Za-z]*)?Error')


class TableError(Exception):
    pass


def parse_classes(field, where):
    if field == '-':
        return
    for name in field.split(','):
        if not CLASS_NAME.fullmatch(name):
            raise TableError('%s: "%s" is not an error class name' % (where, name))


def parse_template(text, where):
    if not text:
        raise TableError('%s: empty template' % where)
    if any(ord(c) < 32 or ord(c) == 127 for c in text):
        raise TableError('%s: control character in the template' % where)
    stray = re.search(r'%%(?![%s])' % TABLE['placeholders'], text)
    if stray:
        digits = TABLE['placeholders']
        names = ', '.join('%%' + d for d in digits[:-1]) + ' and %' + digits[-1]
        raise TableError('%s: "%%" at column %d is not one of the placeholders %s'
                         % (where, stray.start() + 1, names))
    return text


def read_table(path):
    """The (id, template) rows of the table file, checked."""
    try:
        with open(path, encoding='utf-8') as table:
            lines = table.read().split('\n')
    except (OSError, UnicodeDecodeError) as error:
        raise TableError('cannot read %s: %s' % (path, error))
    rows = []
    first_line_of = {}
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.startswith('#'):
            continue
        where = '%s:%d' % (path, number)
        fields = line.split('\t')
        if len(fields) != 3:
            raise TableError('%s: expected 3 tab-separated fields (id, classes, template), found %d'
                             % (where, len(fields)))
        id_text, classes, template = fields
        if not re.fullmatch(r'[0-9]+', id_text):
            raise TableError('%s: "%s" is not an error id' % (where, id_text))
        error_id = int(id_text)
        if error_id not in TABLE['ids']:
            raise TableError('%s: id %d is outside %s' % (where, error_id, TABLE['range']))
        if error_id in first_line_of:
            raise TableError('%s: id %d appears twice (first on line %d)' % (where, error_id, first_line_of[error_id]))
        if rows and error_id < rows[-1][0]:
            raise TableError('%s: id %d is out of order (it follows %d)' % (where, error_id, rows[-1][0]))
        first_line_of[error_id] = number
        parse_classes(classes, where)
        rows.append((error_id, parse_template(template, where)))
    if len(rows) > TABLE['count']:
        raise TableError('%s: %d ids, more than the %d of the complete table' % (path, len(rows), TABLE['count']))
    return rows


def cpp_string(text):
    out = []
    for byte in text.encode('utf-8'):
        if byte in (ord('"'), ord('\\')):
            out.append('\\' + chr(byte))
        elif 32 <= byte < 127:
            out.append(chr(byte))
        else:
            out.append('\\%03o' % byte)
    return '"' + ''.join(out) + '"'


def write_source(rows, output):
    entries = ''.join('    { %d, %s },\n' % (error_id, cpp_string(template)) for error_id, template in rows)
    with open(output, 'w', encoding='utf-8') as out:
        out.write('// Generated by generateErrorMessages.py from %s. Do not edit.\n' % TABLE['source'])
        out.write('#include "%s"\n\n' % TABLE['header'])
        out.write('namespace %s {\n\nnamespace {\n\n' % TABLE['namespace'])
        out.write('constexpr %s kErrorMessages[] = {\n%s};\n\n} // namespace\n\n' % (TABLE['entry'], entries))
        out.write('std::span<const %s> %s()\n{\n    return kErrorMessages;\n}\n\n' % (TABLE['entry'], TABLE['function']))
        out.write('} // namespace %s\n' % TABLE['namespace'])


def main():
    global TABLE
    arguments = sys.argv[1:]
    if arguments and arguments[0] == '--player':
        TABLE = TABLES['player']
        arguments = arguments[1:]
    if len(arguments) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    table, output = arguments
    try:
        rows = read_table(table)
    except TableError as error:
        sys.exit('error message table: %s' % error)
    if not rows:
        sys.exit('error message table: %s holds no ids' % table)
    if len(rows) < TABLE['count']:
        print('error message table: %d of %d ids known' % (len(rows), TABLE['count']))
    write_source(rows, output)


main()
