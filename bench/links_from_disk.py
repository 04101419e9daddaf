#!/usr/bin/env python3
# For a copy on disk (bench/several_pages_bench.sh): the stored HTML pages, and how many of them have every <a>/<area> link
# working from disk: a relative link must name an existing file; an absolute link to the served
# site must not name a page that the copy holds (it would leave the copy).
import os, sys, re
from html.parser import HTMLParser
from urllib.parse import urlsplit, unquote

root, host_dir, site = sys.argv[1], sys.argv[2], sys.argv[3]   # site: http://127.0.0.1:PORT
base = os.path.join(root, host_dir)

class Links(HTMLParser):
    def __init__(self):
        super().__init__(); self.hrefs = []
    def handle_starttag(self, tag, attrs):
        if tag in ("a", "area"):
            for k, v in attrs:
                if k == "href" and v is not None: self.hrefs.append(v.strip())

pages = []
for d, _, files in os.walk(base):
    for f in files:
        if f.endswith((".html", ".htm")): pages.append(os.path.join(d, f))
stored_urls = set("/" + os.path.relpath(p, root) for p in pages)

working = 0; broken_total = 0; online_total = 0
for p in pages:
    parser = Links()
    try: parser.feed(open(p, encoding="utf-8", errors="replace").read())
    except Exception: pass
    broken = 0
    for h in parser.hrefs:
        if not h or h.startswith("#") or re.match(r"^(mailto|javascript|tel|data):", h, re.I): continue
        u = urlsplit(h)
        if u.scheme in ("http", "https") or h.startswith("//"):
            if (u.scheme + "://" + u.netloc) == site and (unquote(u.path) in stored_urls):
                broken += 1; online_total += 1
            continue
        target = os.path.normpath(os.path.join(os.path.dirname(p), unquote(u.path)))
        if u.path == "": continue
        if os.path.isdir(target): target = os.path.join(target, "index.html")
        if not os.path.exists(target): broken += 1
    broken_total += broken
    working += broken == 0
print(f"pages={len(pages)} pages_with_all_links_working={working} broken_links={broken_total} links_to_stored_pages_left_online={online_total}")
