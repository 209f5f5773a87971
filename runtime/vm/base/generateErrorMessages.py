#!/usr/bin/env python3
"""Writes the VM's error message table as C++ from ErrorMessages.tsv, or with --player the player's
from runtime/player/PlayerErrorMessages.tsv: a source with the table and a header of named ids.

Each line of the table file holds an error id, its name, the error classes that raise it ("-" when the
raising code alone decides) and the message template, separated by tabs; lines that begin with '#' and
blank lines are ignored. The ids must lie in 1000-3735, each appear once and be sorted; a name is a
PascalCase identifier used by no other id (of this table, or of the tables given with --other); a
template may use no other placeholders than %1, %2 and %3. The complete table has 166 ids: more is an
error, fewer is reported with the count found. Nothing is written when the table is refused.

The header holds one constant per id, kError<name>, in the table's namespace. It is rewritten only when
its text changes, so that a change of message text recompiles the table alone.

The player's table follows the same rules with its own ids (530 of them, from 2000 to 3790, listed
below), placeholders %1 to %8 and its own C++ names.

usage: generateErrorMessages.py [--player] [--other table.tsv] table.tsv output.cpp output.h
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
        'ids comment': "The ids of the VM's error message table (ErrorMessages.tsv), by name.",
    },
    'player': {
        'ids': set(i for first, last in PLAYER_ID_RANGES for i in range(first, last + 1)),
        'range': "the player's ids", 'count': 530, 'placeholders': '12345678',
        'source': 'PlayerErrorMessages.tsv', 'header': 'runtime/player/PlayerErrorMessages.h',
        'namespace': 'tapestry', 'entry': 'mvmplus::ErrorMessageEntry', 'function': 'playerErrorMessageTable',
        'ids comment': "The ids of the player's error message table (PlayerErrorMessages.tsv), by name. The ids the\n"
                       "// player raises from the VM's table have their names in generated/vm/ErrorIds.h.",
    },
}
TABLE = TABLES['vm']

CLASS_NAME = re.compile(r'(?:[A-Z][A-Za-z]*)?Error')
ID_NAME = re.compile(r'[A-Z][A-Za-z0-9]*')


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


def parse_name(name, where, first_line_of_name):
    if not ID_NAME.fullmatch(name):
        raise TableError('%s: "%s" is not an error id name (a PascalCase identifier)' % (where, name))
    if name in first_line_of_name:
        raise TableError('%s: the name %s is already used (%s)' % (where, name, first_line_of_name[name]))
    return name


def read_table(path, names_in_use=None):
    """The (id, name, template) rows of the table file, checked. names_in_use maps the names that other
    tables use to where they are; the table's names must differ from them."""
    try:
        with open(path, encoding='utf-8') as table:
            lines = table.read().split('\n')
    except (OSError, UnicodeDecodeError) as error:
        raise TableError('cannot read %s: %s' % (path, error))
    rows = []
    first_line_of = {}
    first_line_of_name = dict(names_in_use or {})
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.startswith('#'):
            continue
        where = '%s:%d' % (path, number)
        fields = line.split('\t')
        if len(fields) != 4:
            raise TableError('%s: expected 4 tab-separated fields (id, name, classes, template), found %d'
                             % (where, len(fields)))
        id_text, name, classes, template = fields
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
        parse_name(name, where, first_line_of_name)
        first_line_of_name[name] = 'line %d' % number
        parse_classes(classes, where)
        rows.append((error_id, name, parse_template(template, where)))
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


def read_names(path):
    """The names of another table file, mapped to where they are, for the check that names differ
    between the tables; that table's own rules are checked where it is generated."""
    try:
        with open(path, encoding='utf-8') as table:
            lines = table.read().split('\n')
    except (OSError, UnicodeDecodeError) as error:
        raise TableError('cannot read %s: %s' % (path, error))
    names = {}
    for number, line in enumerate(lines, 1):
        fields = line.split('\t')
        if line.strip() and not line.startswith('#') and len(fields) == 4:
            names[fields[1]] = '%s:%d' % (path, number)
    return names


def write_source(rows, output):
    entries = ''.join('    { %d, %s },\n' % (error_id, cpp_string(template)) for error_id, _, template in rows)
    with open(output, 'w', encoding='utf-8') as out:
        out.write('// Generated by generateErrorMessages.py from %s. Do not edit.\n' % TABLE['source'])
        out.write('#include "%s"\n\n' % TABLE['header'])
        out.write('namespace %s {\n\nnamespace {\n\n' % TABLE['namespace'])
        out.write('constexpr %s kErrorMessages[] = {\n%s};\n\n} // namespace\n\n' % (TABLE['entry'], entries))
        out.write('std::span<const %s> %s()\n{\n    return kErrorMessages;\n}\n\n' % (TABLE['entry'], TABLE['function']))
        out.write('} // namespace %s\n' % TABLE['namespace'])


def header_text(rows):
    constants = ''.join('inline constexpr int32_t kError%s = %d;\n' % (name, error_id) for error_id, name, _ in rows)
    return ('// Generated by generateErrorMessages.py from %s. Do not edit.\n' % TABLE['source']
            + '#pragma once\n\n#include <cstdint>\n\n'
            + 'namespace %s {\n\n// %s\n%s\n} // namespace %s\n'
            % (TABLE['namespace'], TABLE['ids comment'], constants, TABLE['namespace']))


def write_header(rows, output):
    text = header_text(rows)
    try:
        with open(output, encoding='utf-8') as current:
            if current.read() == text:
                return
    except (OSError, UnicodeDecodeError):
        pass
    with open(output, 'w', encoding='utf-8') as out:
        out.write(text)


def main():
    global TABLE
    arguments = sys.argv[1:]
    others = []
    while arguments and arguments[0] in ('--player', '--other'):
        if arguments[0] == '--player':
            TABLE = TABLES['player']
            arguments = arguments[1:]
        elif len(arguments) > 1:
            others.append(arguments[1])
            arguments = arguments[2:]
        else:
            break
    if len(arguments) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    table, output, header = arguments
    try:
        names_in_use = {}
        for other in others:
            names_in_use.update(read_names(other))
        rows = read_table(table, names_in_use)
    except TableError as error:
        sys.exit('error message table: %s' % error)
    if not rows:
        sys.exit('error message table: %s holds no ids' % table)
    if len(rows) < TABLE['count']:
        print('error message table: %d of %d ids known' % (len(rows), TABLE['count']))
    write_source(rows, output)
    write_header(rows, header)


main()
