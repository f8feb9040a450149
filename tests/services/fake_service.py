#!/usr/bin/env python3
"""A stand-in web service for the tests of the web-service clients.

    fake_service.py SCENARIO.json LOG.jsonl

Binds 127.0.0.1 on a free port, prints the port on the first line of standard output,
and answers every request from the scenario file, which the test may rewrite at any
time (the client writes it with a new generation number, and the counters start
over). The file holds {"generation": n, "scenario": scenario}.

Scenario: {"routes": [route, ...]}. The first route that matches a request answers it.
A route matches on any of these it has:
    "path"          the request's path (before "?") exactly
    "pathPrefix"    the start of that path
    "method"        "GET", "POST", ...
    "bodyContains"  a text the request body holds
    "queryContains" a text the raw query holds
and answers with "responses": a list used in order, the last one repeating.
A response may hold:
    "status" (200), "headers": [[name, value], ...], "body" (text),
    "bodyRepeat": [text, count] instead of a body,
    "bodyLatin1"    a body sent as ISO-8859-1 bytes (not UTF-8),
    "delayMs"       wait before answering,
    "silent": true  never answer (hold the connection for "delayMs", default 60 s),
    "cutShort": true announce the full length but send only half the body, then close,
    "stallMs"       send the headers and half the body, then wait this long,
    "chunked": true send the body with chunked transfer coding, 7 bytes a chunk.
Unmatched requests get 404 with a JSON error.

Every request is appended to LOG.jsonl as one JSON object: method, target (the raw
request target), path, headers ([[name, value], ...] in arrival order), body, ms
(arrival time, milliseconds since 1970) and port.
"""

import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

scenario_path, log_path = sys.argv[1], sys.argv[2]
state_lock = threading.Lock()
state = {"generation": None, "scenario": {"routes": []}, "counters": {}}


# The file holds {"generation": n, "scenario": {...}}; the test counts n up with every
# write. A file's time stamp is no sign of a new scenario: two writes within one clock
# tick of the file system carry the same one.
def current_scenario():
    try:
        with open(scenario_path, encoding="utf-8") as f:
            written = json.load(f)
        if written["generation"] != state["generation"]:
            state["scenario"] = written["scenario"]
            state["generation"] = written["generation"]
            state["counters"] = {}
    except (OSError, ValueError, KeyError, TypeError):
        pass  # half written or gone: keep the previous one until it is complete
    return state["scenario"], state["counters"]


def matches(route, method, path, query, body):
    if "path" in route and route["path"] != path:
        return False
    if "pathPrefix" in route and not path.startswith(route["pathPrefix"]):
        return False
    if "method" in route and route["method"] != method:
        return False
    if "bodyContains" in route and route["bodyContains"] not in body:
        return False
    if "queryContains" in route and route["queryContains"] not in query:
        return False
    return True


def choose(method, path, query, body):
    with state_lock:
        scenario, counters = current_scenario()
        for index, route in enumerate(scenario.get("routes", [])):
            if matches(route, method, path, query, body):
                responses = route.get("responses") or [{}]
                used = counters.get(index, 0)
                counters[index] = used + 1
                return responses[min(used, len(responses) - 1)]
    return {"status": 404, "body": json.dumps({"error": "no route for " + path})}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        arrival = time.time() * 1000.0
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length > 0 else ""
        path, _, query = self.path.partition("?")
        with state_lock:
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": self.command, "target": self.path, "path": path,
                                      "headers": [[k, v] for k, v in self.headers.items()],
                                      "body": body, "ms": arrival,
                                      "port": self.server.server_address[1]}) + "\n")
        self.answer(choose(self.command, path, query, body))

    def answer(self, response):
        self.close_connection = True
        if response.get("delayMs") and not response.get("silent"):
            time.sleep(response["delayMs"] / 1000.0)
        if response.get("silent"):
            time.sleep(response.get("delayMs", 60000) / 1000.0)
            return

        if "bodyRepeat" in response:
            text, count = response["bodyRepeat"]
            payload = (text * count).encode("utf-8")
        elif "bodyLatin1" in response:
            payload = response["bodyLatin1"].encode("latin-1")
        else:
            payload = response.get("body", "").encode("utf-8")

        self.send_response_only(response.get("status", 200))
        for name, value in response.get("headers", []):
            self.send_header(name, value)
        self.send_header("Connection", "close")
        if response.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()

        if response.get("cutShort") or response.get("stallMs"):
            self.wfile.write(payload[: len(payload) // 2])
            self.wfile.flush()
            if response.get("stallMs"):
                time.sleep(response["stallMs"] / 1000.0)
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if response.get("chunked"):
            for start in range(0, len(payload), 7):
                piece = payload[start:start + 7]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(payload)
        self.wfile.flush()

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any

    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
