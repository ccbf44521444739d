"""Release server for the updater tests, on 127.0.0.1 only.

usage: update_server.py <port file> <folder>
  /missing          404
  /empty            200 with no body
  /nolength/<name>  the file without a Content-Length (the connection end marks the end)
  /endless          zeros without a Content-Length until the client stops reading (64 MiB at most,
                    so that a client without a limit fails its test instead of filling the disk)
  /<name>           the file from <folder>
The chosen port is written to <port file> once the server listens.
"""
import http.server
import os
import sys

port_file, folder = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/missing":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/empty":
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/endless":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            block = bytes(65536)
            try:
                for _ in range(1024):
                    self.wfile.write(block)
            except OSError:
                pass
            return
        no_length = path.startswith("/nolength/")
        name = os.path.basename(path[len("/nolength/"):] if no_length else path)
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
        except OSError:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if not no_length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        # Several writes, so that a client sees more than one block.
        for start in range(0, len(body), 65536):
            self.wfile.write(body[start:start + 65536])
            self.wfile.flush()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
