#!/usr/bin/env python3
"""Writes a documentation site shaped like the ones generators make, for the crawl benchmarks.

Every page loads the same few stylesheets, scripts and pictures and links its neighbours, a
table of contents and the search page; the search page loads a search index of about 3.6 MB
(one line: page names, file names, object names and a long table of words), as the Python
documentation's does. From index.html, link depth 1 reaches 15 pages; depth 2 reaches most of
the site.

    bench/docs_site.py DIR [--pages 500] [--index-kib 3600]

Serve it with quenzil-latency-bench --serve DIR --page /index.html (or several_pages_bench.sh).
"""
import argparse
import os
import random


def words(rng, count):
    return [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(3, 11)))
            for _ in range(count)]


def search_index(rng, names, kib):
    parts = ['Search.setIndex({"docnames":[', ','.join(f'"{n}"' for n in names),
             '],"filenames":[', ','.join(f'"{n}.rst"' for n in names), '],"objects":{"":[',
             ','.join(f'[{i},1,1,"{n}.{w}","{w}"]' for i, (n, w) in
                      enumerate(zip(names, words(rng, len(names))))), ']},"terms":{']
    size = sum(len(p) for p in parts)
    first = True
    while size < kib * 1024:
        term = f'{"" if first else ","}"{words(rng, 1)[0]}":[' + ','.join(
            str(rng.randrange(len(names))) for _ in range(rng.randint(1, 12))) + ']'
        parts.append(term)
        size += len(term)
        first = False
    parts.append('},"titles":[' + ','.join(f'"{n} title"' for n in names) + ']})')
    return ''.join(parts)


def page(name, title, links, extra_script=''):
    depth = name.count('/')
    up = '../' * depth
    link_html = '\n'.join(f'<li><a class="reference internal" href="{up}{l}.html">{l}</a></li>'
                          for l in links)
    return f'''<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>{title}</title>
<link rel="stylesheet" type="text/css" href="{up}_static/pygments.css">
<link rel="stylesheet" type="text/css" href="{up}_static/basic.css">
<link rel="stylesheet" type="text/css" href="{up}_static/theme.css">
<script src="{up}_static/documentation_options.js"></script>
<script src="{up}_static/doctools.js"></script>
<script src="{up}_static/sphinx_highlight.js"></script>
{extra_script}
<link rel="index" title="Index" href="{up}genindex.html">
<link rel="search" title="Search" href="{up}search.html">
</head><body>
<div class="related"><a href="{up}index.html"><img src="{up}_static/logo.png" alt="logo"></a>
<a href="{up}genindex.html">index</a> <a href="{up}search.html">search</a></div>
<div class="body"><h1>{title}</h1>
<p>Text of the page with <code>code</code>, <em>emphasis</em> and a
<a href="https://example.org/elsewhere">link elsewhere</a>.</p>
<ul>
{link_html}
</ul></div></body></html>
'''


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('root')
    parser.add_argument('--pages', type=int, default=500)
    parser.add_argument('--index-kib', type=int, default=3600)
    options = parser.parse_args()
    rng = random.Random(7)
    names = [f'library/{w}' for w in words(rng, options.pages)]
    names = list(dict.fromkeys(names))
    root = options.root
    # The start page links 12 pages (with genindex and search: 15 with itself); every page
    # links its 30 neighbours.
    write(f'{root}/index.html', page('index', 'Documentation', names[:12]))
    for i, name in enumerate(names):
        neighbours = [names[(i + k) % len(names)] for k in range(1, 31)]
        write(f'{root}/{name}.html', page(name, name, neighbours))
    write(f'{root}/genindex.html', page('genindex', 'Index', names[:40]))
    write(f'{root}/search.html', page('search', 'Search', [],
                                      '<script src="searchindex.js" defer></script>'))
    write(f'{root}/searchindex.js', search_index(rng, names, options.index_kib))
    static = f'{root}/_static'
    write(f'{static}/pygments.css', '.hll { background-color: #ffc }\n' * 200)
    write(f'{static}/basic.css', 'div.body { min-width: 360px; }\n'
          'a.headerlink { background: url(file.png) no-repeat; }\n' * 100)
    write(f'{static}/theme.css', '@import url("basic.css");\n'
          'body { background: url(bg.png); }\n' * 50)
    write(f'{static}/documentation_options.js',
          'const DOCUMENTATION_OPTIONS = { VERSION: "3.11", FILE_SUFFIX: ".html" };\n')
    write(f'{static}/doctools.js', 'const Documentation = { init: () => {} };\n' * 400)
    write(f'{static}/sphinx_highlight.js', 'const SPHINX_HIGHLIGHT_ENABLED = true;\n' * 100)
    for picture in ('logo.png', 'file.png', 'bg.png'):
        with open(f'{static}/{picture}', 'wb') as out:
            out.write(b'\x89PNG\r\n\x1a\n' + bytes(200))


if __name__ == '__main__':
    main()
