#!/usr/bin/env python3
"""A small HTTPS server for the tests: serves a tiny body, or a redirect to
LOCATION, with the given certificate and key on 127.0.0.1, on a free port
written to PORT_FILE, until it is ended.
Usage: tls_server.py CERT KEY PORT_FILE [LOCATION]"""
import http.server
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if len(sys.argv) > 4:
            self.send_response(302)
            self.send_header("Location", sys.argv[4])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = b"not a picture"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
# Serves a weak key too: the client is the one that must refuse it.
context.set_ciphers("DEFAULT:@SECLEVEL=0")
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(sys.argv[3] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[3] + ".part", sys.argv[3])
server.serve_forever()
