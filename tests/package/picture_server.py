#!/usr/bin/env python3
"""A camera server for the installed package: one JPEG for every camera's
picture address (/camaras/images/real/CamaraNNNNN.jpg), 404 for anything
else. Listens on 127.0.0.1 on a free port, writes the port to PORT_FILE once
it listens, and appends the path of every request to LOG_FILE.

Usage: picture_server.py PICTURE.jpg PORT_FILE LOG_FILE
"""
import http.server
import os
import re
import sys

picture_path, port_file, log_file = sys.argv[1:4]
with open(picture_path, "rb") as f:
    picture = f.read()
camera = re.compile(r"^/camaras/images/real/Camara[0-9]{5}\.jpg$")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log_file, "a") as log:
            log.write(self.path + "\n")
        if camera.match(self.path):
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.send_header("Content-Length", str(len(picture)))
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            self.wfile.write(picture)
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".part", port_file)
server.serve_forever()
