"""A loopback HTTPS server for the updater and feedback tests.

Serves the files of a folder on the port given after the key (else on a free one), answers POSTs
with the status written in "post-status" (201 when absent) after the seconds in "post-delay", and
keeps the last posted body and headers. Prints its port, then stops when its standard input
closes or after five minutes, whichever comes first.
"""
import http.server
import os
import ssl
import sys
import threading
import time

root, certificate, key = sys.argv[1:4]
port = int(sys.argv[4]) if len(sys.argv) > 4 else 0


def setting(name, default):
    try:
        with open(os.path.join(root, name)) as f:
            return type(default)(f.read().strip())
    except OSError:
        return default


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, body=b"", location=None):
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/redirect-plain/appcast.xml":
            return self.answer(302, location="http://127.0.0.1:9/appcast.xml")
        path = os.path.join(root, self.path.lstrip("/"))
        if ".." in self.path or not os.path.isfile(path):
            return self.answer(404)
        with open(path, "rb") as f:
            self.answer(200, f.read())

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(os.path.join(root, "posted.json"), "wb") as f:
            f.write(body)
        with open(os.path.join(root, "posted-headers.txt"), "w") as f:
            f.write(str(self.headers))
        time.sleep(setting("post-delay", 0.0))
        self.answer(setting("post-status", 201))

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
threading.Timer(300, lambda: os._exit(0)).start()
server.serve_forever()
