#!/usr/bin/env python3
"""A learning record store for the reporting tests, on loopback behind TLS.

Usage: xapi_store.py CERT KEY LOG [--reply N:STATUS[:BODY]]... [--state BODY] [--forward BASE] [--port N]

It takes the alternate request form (every request a POST whose "method" query parameter names
the real method, the fields form-encoded) and writes one JSON line per request to LOG: the path,
the method parameter, the fields, the content type and, for a content field holding a JSON object,
each of its members as compact JSON with sorted keys ("canon"), and a one-line summary. Statements are answered 200; state
documents are kept by state id, a read answering the kept text (or --state BODY before any write)
or 404. A statement without an actor, and a state request without its learner, are refused with
400, as xAPI requires. --reply N:STATUS[:BODY] answers the Nth request (from 1) with that status and body instead.
--forward BASE hands every statements request on to another store (plain HTTP on loopback) at BASE
followed by "statements" and the request's query, with the same body and content type, and answers
with that store's status and body (502 when it cannot be reached); the log line then holds that
status ("forwarded"). --port N listens on port N (a store started again where it was); by default
the system picks the port. The port is printed on the first line of standard output. It serves
until it is terminated, and stops by itself after 120 seconds.
"""

import http.server
import json
import ssl
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request


def canonical(fields):
    """Each member of a JSON object in the content field as compact JSON with sorted keys."""
    try:
        document = json.loads(fields.get("content", ""))
    except ValueError:
        return {}
    if not isinstance(document, dict):
        return {}
    return {name: json.dumps(value, sort_keys=True, separators=(",", ":"))
            for name, value in document.items()}


def has_actor(fields):
    """Whether the statement in the content field names its actor."""
    try:
        statement = json.loads(fields.get("content", ""))
    except ValueError:
        return False
    return isinstance(statement, dict) and isinstance(statement.get("actor"), dict)


def has_agent(fields):
    """Whether the state request names its learner (the "agent" field, "actor" below xAPI 1.0)."""
    try:
        agent = json.loads(fields.get("agent", fields.get("actor", "")))
    except ValueError:
        return False
    return isinstance(agent, dict)


def summary(path, method, fields):
    """A statement as its verb (the last part of its id) and its object's id; a state call as
    "state" and its method."""
    if path.endswith("/activities/state"):
        return "state " + method
    try:
        statement = json.loads(fields.get("content", ""))
        verb = statement.get("verb")
        if isinstance(verb, dict):
            verb = str(verb.get("id", "")).rsplit("/", 1)[-1]
        return "%s %s" % (verb, statement.get("object", {}).get("id", ""))
    except (ValueError, AttributeError):
        return ""


def main():
    cert, key, log = sys.argv[1:4]
    replies = {}
    state = {}
    initial_state = None
    forward = None
    port = 0
    args = sys.argv[4:]
    while args:
        word = args.pop(0)
        if word == "--reply":
            number, _, rest = args.pop(0).partition(":")
            status, _, body = rest.partition(":")
            replies[int(number)] = (int(status), body)
        elif word == "--state":
            initial_state = args.pop(0)
        elif word == "--forward":
            forward = args.pop(0)
        elif word == "--port":
            port = int(args.pop(0))
    count = [0]

    class Store(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body):
            data = body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def hand_on(self, body, query):
            """The other store's status and body for the request."""
            request = urllib.request.Request(
                forward + "statements" + ("?" + query if query else ""), data=body.encode("utf-8"),
                headers={"Content-Type": self.headers.get("Content-Type", "")}, method="POST")
            try:
                with urllib.request.urlopen(request, timeout=10) as reply:
                    return reply.status, reply.read().decode("utf-8")
            except urllib.error.HTTPError as error:
                return error.code, error.read().decode("utf-8")
            except (urllib.error.URLError, OSError):
                return 502, ""

        def do_GET(self):
            self.do_POST()

        def do_POST(self):
            count[0] += 1
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8") if length else ""
            url = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            fields = {name: values[-1] for name, values in
                      urllib.parse.parse_qs(body, keep_blank_values=True).items()}
            method = query.get("method", [""])[-1]
            entry = {"verb": self.command, "path": url.path, "method": method, "fields": fields,
                     "contentType": self.headers.get("Content-Type", ""), "canon": canonical(fields),
                     "summary": summary(url.path, method, fields)}
            forwarded = None
            if forward and url.path.endswith("/statements") and count[0] not in replies:
                forwarded = self.hand_on(body, url.query)
                entry["forwarded"] = forwarded[0]
            with open(log, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry, sort_keys=True) + "\n")
            if count[0] in replies:
                self.answer(*replies[count[0]])
                return
            if forwarded:
                self.answer(*forwarded)
                return
            if url.path.endswith("/activities/state"):
                if not has_agent(fields):
                    self.answer(400, "")
                    return
                key = fields.get("stateId", "")
                if method == "PUT":
                    state[key] = fields.get("content", "")
                    self.answer(204, "")
                elif key in state:
                    self.answer(200, state[key])
                elif initial_state is not None:
                    self.answer(200, initial_state)
                else:
                    self.answer(404, "")
                return
            if not has_actor(fields):
                self.answer(400, "")
                return
            self.answer(200, "[]")

    server = http.server.HTTPServer(("127.0.0.1", port), Store)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Timer(120, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
