import http.server, socketserver, sys, time, threading

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_body(self, body, length=None):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/big":
            self.send_body(b"a" * 70000)
        elif path == "/missing":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/file":
            self.send_body(bytes(range(256)) * 3 + b"x" * 232)
        elif path == "/partial":
            self.send_body(b"p" * 600, 1000)
        elif path == "/huge":
            self.send_body(b"", 600 * 1024 * 1024)
        elif path == "/stream":
            self.send_response(200)
            self.end_headers()
            for _ in range(64):
                self.wfile.write(b"s" * 32768)
        elif path == "/trickle":
            self.send_response(200)
            self.end_headers()
            for _ in range(10):
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(2)
        elif path.startswith("/redirect"):
            self.send_response(302)
            self.send_header("Location", sys.argv[3])
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_body(("echo " + path).encode())

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

server = Server((sys.argv[1], 0), Handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
