"""Account service stand-in for the sign-in tests, on 127.0.0.1 only.

usage: auth_server.py <folder>
Answers every GET from <folder>/scenario.json, read anew for each request:
  { "<path>": { "status": 200, "body": "...", "type": "application/json",
                "delayMs": 0, "headers": { "Location": "..." } } }
A path without an entry gets 404. Each request appends one JSON line to <folder>/requests.log
with its path and Authorization header. The port is written to <folder>/port once listening.
"""
import http.server
import json
import os
import sys
import threading
import time

folder = sys.argv[1]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with log_lock:
            with open(os.path.join(folder, "requests.log"), "a") as f:
                f.write(json.dumps({"path": path,
                                    "authorization": self.headers.get("Authorization", "")}) + "\n")
        try:
            with open(os.path.join(folder, "scenario.json")) as f:
                scenario = json.load(f)
        except (OSError, ValueError):
            scenario = {}
        entry = scenario.get(path)
        if entry is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        time.sleep(entry.get("delayMs", 0) / 1000.0)
        body = entry.get("body", "").encode("utf-8")
        self.send_response(entry.get("status", 200))
        self.send_header("Content-Type", entry.get("type", "application/json"))
        for name, value in entry.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
port_file = os.path.join(folder, "port")
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
