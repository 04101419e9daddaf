#!/usr/bin/env python3
"""Serves an endless site on 127.0.0.1 whose every page links LINKS distinct pages no other
page links (page n links pages n*LINKS+1 ... n*LINKS+LINKS), for the extreme-crawl benchmark:

    bench/wide_site_server.py [--links 10000] [--port 0]

Prints "serving http://127.0.0.1:PORT/p/0.html" once listening; Ctrl-C ends it. A capture such
as `quenzil-capture URL --depth 3 --max-pages 1000 --no-check-offline --no-report` then stores
1,000 pages of 10,000 links each and rewrites ten million links for the local view; the time
stamps of its log lines show how long each step took (bench/wide_crawl_bench.sh).
"""
import argparse
import http.server
import re
import socketserver


def page(number, links):
    first = number * links + 1
    anchors = ''.join(f'<a href="{n}.html">page {n}</a>\n' for n in range(first, first + links))
    return (f'<!DOCTYPE html><html><head><title>Page {number}</title>'
            f'<link rel="stylesheet" href="/site.css"></head><body><h1>Page {number}</h1>\n'
            f'{anchors}</body></html>\n').encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--links', type=int, default=10000)
    parser.add_argument('--port', type=int, default=0)
    options = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'

        def do_GET(self):
            found = re.fullmatch(r'/p/(\d+)\.html', self.path)
            if found:
                body, kind = page(int(found.group(1)), options.links), 'text/html'
            elif self.path == '/site.css':
                body, kind = b'body { font-family: serif; }\n', 'text/css'
            else:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header('Content-Type', kind)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    with Server(('127.0.0.1', options.port), Handler) as server:
        print(f'serving http://127.0.0.1:{server.server_address[1]}/p/0.html', flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == '__main__':
    main()
