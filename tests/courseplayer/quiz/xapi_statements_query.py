#!/usr/bin/env python3
"""Reads statements back from a learning record store's statements resource (plain HTTP on loopback).

Usage: xapi_statements_query.py URL

URL is the resource with its query ("http://127.0.0.1:N/xAPI/statements?verb=...&activity=..."). It
follows the "more" links to the end and prints one line per statement, in the order the store
answers: the end of its verb's id, its object's id, its result as compact JSON with sorted keys
("-" when it has none) and its id, separated by tabs. A failed request prints "error STATUS" instead.
"""

import json
import sys
import urllib.error
import urllib.parse
import urllib.request


def main():
    url = sys.argv[1]
    origin = "%s://%s" % urllib.parse.urlsplit(url)[:2]
    while url:
        request = urllib.request.Request(url, headers={"Authorization": "Basic dGVzdDp0ZXN0",
                                                       "X-Experience-API-Version": "1.0.3"})
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                answer = json.load(reply)
        except urllib.error.HTTPError as error:
            print("error %d" % error.code)
            return
        for statement in answer.get("statements", []):
            result = statement.get("result")
            print("\t".join([statement["verb"]["id"].rsplit("/", 1)[-1], statement["object"]["id"],
                             json.dumps(result, sort_keys=True, separators=(",", ":")) if result else "-",
                             statement["id"]]))
        more = answer.get("more", "")
        url = urllib.parse.urljoin(origin, more) if more else ""


if __name__ == "__main__":
    main()
