#!/usr/bin/env python3
"""The error message table generator refuses bad tables and writes nothing for them; it writes the
table and a header of named ids for good ones.

usage: generateErrorMessagesTest.py path/to/generateErrorMessages.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None

GOOD_ROWS = '1009\tNullObjectAccess\tTypeError\tCannot access a property or method of a null object reference.\n' \
            '1034\tTypeCoercionFailed\t-\tType Coercion failed: cannot convert %1 to %2.\n'


class Generator(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.directory = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, text):
        with open(self.path(name), 'w', encoding='utf-8') as out:
            out.write(text)

    def read(self, name):
        if not os.path.exists(self.path(name)):
            return None
        with open(self.path(name), encoding='utf-8') as generated:
            return generated.read()

    def run_generator(self, table, options=()):
        """Runs the generator on the table; the result, the source written (or None) and the header."""
        for name in ('ErrorMessageTable.cpp', 'ErrorIds.h'):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        self.write('ErrorMessages.tsv', table)
        result = subprocess.run([sys.executable, GENERATOR, *options, self.path('ErrorMessages.tsv'),
                                 self.path('ErrorMessageTable.cpp'), self.path('ErrorIds.h')],
                                capture_output=True, text=True)
        return result, self.read('ErrorMessageTable.cpp'), self.read('ErrorIds.h')

    def test_bad_tables_are_refused(self):
        many = ''.join('%d\tName%d\t-\tText.\n' % (error_id, error_id) for error_id in range(1000, 1167))
        cases = [
            ('duplicate id', GOOD_ROWS + '1034\tAgain\t-\tAgain.\n', 'id 1034 appears twice (first on line 2)'),
            ('unsorted ids', '1034\tA\t-\tA.\n1009\tB\t-\tB.\n', 'id 1009 is out of order'),
            ('id below the range', '999\tA\t-\tA.\n', 'id 999 is outside 1000-3735'),
            ('id above the range', '3736\tA\t-\tA.\n', 'id 3736 is outside 1000-3735'),
            ('id not a number', '10x9\tA\t-\tA.\n', 'is not an error id'),
            ('placeholder %4', '1009\tA\t-\tA %4.\n', 'column 3'),
            ('placeholder %%', '1009\tA\t-\t100%% sure.\n', 'column 4'),
            ('final %', '1009\tA\t-\tA %\n', 'column 3'),
            ('missing field', '1009\t-\tCannot access.\n', 'expected 4 tab-separated fields'),
            ('bad class', '1009\tA\tTypeErr\tA.\n', '"TypeErr" is not an error class name'),
            ('empty template', '1009\tA\t-\t\n', 'empty template'),
            ('more than 166 ids', many, '167 ids, more than the 166'),
            ('no ids', '# only a comment\n', 'holds no ids'),
        ]
        bad_names = ['nullObjectAccess', 'Null_Object', 'Null Object', '1009Null', 'Null-Object', '', 'Nul\u00e9']
        cases += [('name "%s"' % name, '1009\t%s\t-\tA.\n' % name, 'is not an error id name') for name in bad_names]
        cases.append(('name used twice', GOOD_ROWS + '1083\tNullObjectAccess\t-\tB.\n',
                      'the name NullObjectAccess is already used (line 1)'))
        for name, table, message in cases:
            with self.subTest(name):
                result, written, header = self.run_generator(table)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertIsNone(written)
                self.assertIsNone(header)

    def test_good_table_is_written_with_its_count_and_named_ids(self):
        result, written, header = self.run_generator(
            '# comment\n\n' + GOOD_ROWS + '1083\tUnboundPrefix\tTypeError\tThe prefix "%1" is \\ bound.\n')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('3 of 166 ids known', result.stdout)
        self.assertIn('{ 1009, "Cannot access a property or method of a null object reference." },', written)
        self.assertIn('{ 1083, "The prefix \\"%1\\" is \\\\ bound." },', written)
        self.assertIn('namespace mvmplus {', header)
        self.assertIn('inline constexpr int32_t kErrorNullObjectAccess = 1009;\n'
                      'inline constexpr int32_t kErrorTypeCoercionFailed = 1034;\n'
                      'inline constexpr int32_t kErrorUnboundPrefix = 1083;\n', header)

    def test_header_is_rewritten_only_when_its_text_changes(self):
        # A new message text leaves the header (and what includes it) untouched; a new name rewrites it.
        self.run_generator(GOOD_ROWS)
        os.utime(self.path('ErrorIds.h'), (1000000000, 1000000000))
        self.write('ErrorMessages.tsv', GOOD_ROWS.replace('null object reference', 'null reference'))
        arguments = [self.path(name) for name in ('ErrorMessages.tsv', 'ErrorMessageTable.cpp', 'ErrorIds.h')]
        subprocess.run([sys.executable, GENERATOR, *arguments], check=True, capture_output=True)
        self.assertEqual(os.stat(self.path('ErrorIds.h')).st_mtime, 1000000000)
        self.assertIn('null reference', self.read('ErrorMessageTable.cpp'))
        self.write('ErrorMessages.tsv', GOOD_ROWS.replace('NullObjectAccess', 'NullAccess'))
        subprocess.run([sys.executable, GENERATOR, *arguments], check=True, capture_output=True)
        self.assertNotEqual(os.stat(self.path('ErrorIds.h')).st_mtime, 1000000000)
        self.assertIn('kErrorNullAccess = 1009;', self.read('ErrorIds.h'))

    def test_complete_table_prints_no_count(self):
        result, written, _ = self.run_generator(
            ''.join('%d\tText%d\t-\tText %%1.\n' % (error_id, error_id) for error_id in range(1000, 1166)))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, '')
        self.assertIn('{ 1165, "Text %1." },', written)

    def test_player_table_has_its_own_ids_and_eight_placeholders(self):
        for name, table, message in [
            ('id of the VM table', '2004\tA\t-\tA.\n', "id 2004 is outside the player's ids"),
            ('placeholder %9', '2000\tA\t-\tA %9.\n', 'column 3'),
        ]:
            with self.subTest(name):
                result, written, _ = self.run_generator(table, ['--player'])
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertIsNone(written)
        result, written, header = self.run_generator('2051\tSandboxScripting\t-\t%1 within %2 (%3) was %4 and %8.\n',
                                                     ['--player'])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('1 of 530 ids known', result.stdout)
        self.assertIn('namespace tapestry {', written)
        self.assertIn('std::span<const mvmplus::ErrorMessageEntry> playerErrorMessageTable()', written)
        self.assertIn('{ 2051, "%1 within %2 (%3) was %4 and %8." },', written)
        self.assertIn('namespace tapestry {', header)
        self.assertIn('inline constexpr int32_t kErrorSandboxScripting = 2051;', header)

    def test_player_names_differ_from_the_other_tables(self):
        self.write('Vm.tsv', '# the VM table\n' + GOOD_ROWS)
        other = ['--player', '--other', self.path('Vm.tsv')]
        result, written, header = self.run_generator('2000\tTypeCoercionFailed\t-\tA.\n', other)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('the name TypeCoercionFailed is already used (%s:3)' % self.path('Vm.tsv'), result.stderr)
        self.assertIsNone(written)
        self.assertIsNone(header)
        result, written, header = self.run_generator('2000\tNoSecurityContext\t-\tA.\n', other)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('kErrorNoSecurityContext = 2000;', header)


if __name__ == '__main__':
    GENERATOR = sys.argv.pop(1)
    unittest.main()
