#!/usr/bin/env python3
"""The error message table generator refuses bad tables and writes nothing for them.

usage: generateErrorMessagesTest.py path/to/generateErrorMessages.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None

GOOD_ROWS = '1009\tTypeError\tCannot access a property or method of a null object reference.\n' \
            '1034\t-\tType Coercion failed: cannot convert %1 to %2.\n'


class Generator(unittest.TestCase):
    def run_generator(self, table, options=()):
        with tempfile.TemporaryDirectory() as directory:
            table_path = os.path.join(directory, 'ErrorMessages.tsv')
            output = os.path.join(directory, 'ErrorMessageTable.cpp')
            with open(table_path, 'w', encoding='utf-8') as out:
                out.write(table)
            result = subprocess.run([sys.executable, GENERATOR, *options, table_path, output],
                                    capture_output=True, text=True)
            if not os.path.exists(output):
                return result, None
            with open(output, encoding='utf-8') as generated:
                return result, generated.read()

    def test_bad_tables_are_refused(self):
        many = ''.join('%d\t-\tText.\n' % error_id for error_id in range(1000, 1167))
        cases = [
            ('duplicate id', GOOD_ROWS + '1034\t-\tAgain.\n', 'id 1034 appears twice (first on line 2)'),
            ('unsorted ids', '1034\t-\tA.\n1009\t-\tB.\n', 'id 1009 is out of order'),
            ('id below the range', '999\t-\tA.\n', 'id 999 is outside 1000-3735'),
            ('id above the range', '3736\t-\tA.\n', 'id 3736 is outside 1000-3735'),
            ('id not a number', '10x9\t-\tA.\n', 'is not an error id'),
            ('placeholder %4', '1009\t-\tA %4.\n', 'column 3'),
            ('placeholder %%', '1009\t-\t100%% sure.\n', 'column 4'),
            ('final %', '1009\t-\tA %\n', 'column 3'),
            ('missing field', '1009\tCannot access.\n', 'expected 3 tab-separated fields'),
            ('bad class', '1009\tTypeErr\tA.\n', '"TypeErr" is not an error class name'),
            ('empty template', '1009\t-\t\n', 'empty template'),
            ('more than 166 ids', many, '167 ids, more than the 166'),
            ('no ids', '# only a comment\n', 'holds no ids'),
        ]
        for name, table, message in cases:
            with self.subTest(name):
                result, written = self.run_generator(table)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertIsNone(written)

    def test_good_table_is_written_with_its_count(self):
        result, written = self.run_generator('# comment\n\n' + GOOD_ROWS + '1083\tTypeError\tThe prefix "%1" is \\ bound.\n')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('3 of 166 ids known', result.stdout)
        self.assertIn('{ 1009, "Cannot access a property or method of a null object reference." },', written)
        self.assertIn('{ 1083, "The prefix \\"%1\\" is \\\\ bound." },', written)

    def test_complete_table_prints_no_count(self):
        result, written = self.run_generator(''.join('%d\t-\tText %%1.\n' % error_id for error_id in range(1000, 1166)))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, '')
        self.assertIn('{ 1165, "Text %1." },', written)

    def test_player_table_has_its_own_ids_and_eight_placeholders(self):
        for name, table, message in [
            ('id of the VM table', '2004\t-\tA.\n', "id 2004 is outside the player's ids"),
            ('placeholder %9', '2000\t-\tA %9.\n', 'column 3'),
        ]:
            with self.subTest(name):
                result, written = self.run_generator(table, ['--player'])
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertIsNone(written)
        result, written = self.run_generator('2051\t-\t%1 within %2 (%3) was %4 and %8.\n', ['--player'])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('1 of 530 ids known', result.stdout)
        self.assertIn('namespace tapestry {', written)
        self.assertIn('std::span<const mvmplus::ErrorMessageEntry> playerErrorMessageTable()', written)
        self.assertIn('{ 2051, "%1 within %2 (%3) was %4 and %8." },', written)


if __name__ == '__main__':
    GENERATOR = sys.argv.pop(1)
    unittest.main()
