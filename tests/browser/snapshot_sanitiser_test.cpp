// The rendered snapshot against the shapes of document that come back from a parser as
// another tree: each shape is made live in the engine, its snapshot taken as the report takes
// it, and the snapshot is then opened as a page and searched for anything that could run.
#include <gtest/gtest.h>

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <string>
#include <vector>

#include "browser/page_picture_script.h"
#include "event_pump.h"

namespace qz {
namespace {

using test::serveEventsUntil;

// Nothing is ever served there: a picture with a relative address fails at once, so its
// error handler (if one survived) runs before the page has loaded.
const QUrl kBase(QStringLiteral("http://127.0.0.1:1/"));

bool showAndWait(QWebEnginePage& page, const QString& html) {
  bool finished = false;
  const auto connection =
      QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
  page.setHtml(html, kBase);
  const bool loaded = serveEventsUntil([&] { return finished; });
  QObject::disconnect(connection);
  return loaded;
}

QString answerOf(QWebEnginePage& page, const QString& script, quint32 world) {
  bool answered = false;
  QString text;
  page.runJavaScript(script, world, [&](const QVariant& answer) {
    text = answer.toString();
    answered = true;
  });
  serveEventsUntil([&] { return answered; });
  return text;
}

// Read in the opened snapshot: everything that ran or could run, and lost content.
// "clean" when nothing was found; a script error is a finding too.
const QString kFindings = QStringLiteral(R"JS((() => { try {
  const found = [];
  if (window.__ran) found.push('a handler ran');
  const banned = ['script', 'noscript', 'template', 'xmp', 'noembed', 'noframes', 'object',
                  'embed', 'mglyph', 'malignmark', 'annotation-xml', 'foreignObject', 'animate',
                  'set'];
  for (const e of document.querySelectorAll('*')) {
    const name = e.localName;
    const box = e.closest('[id^="shape-"]');
    const where = (box ? box.id : 'outside the boxes') + ': ';
    if (banned.includes(name)) found.push(where + 'element ' + name);
    const parent = e.parentElement;
    if (e.namespaceURI === 'http://www.w3.org/1999/xhtml' && parent &&
        parent.namespaceURI !== e.namespaceURI)
      found.push(where + '<' + name + '> in <' + parent.localName + '>');
    for (const a of e.attributes) {
      if (/^on/i.test(a.name)) found.push(where + a.name + ' on <' + name + '>');
      if (/^(javascript|vbscript):/i.test(a.value.replace(/[\u0000-\u0020]/g, '')))
        found.push(where + 'script address in ' + a.name);
      if (['iframe', 'frame'].includes(name) && /^data:/i.test(a.value.trim()))
        found.push(where + 'data address in <' + name + '>');
    }
  }
  const declared = document.querySelectorAll('meta[charset], meta[http-equiv]');
  if (declared.length !== 1 || declared[0].getAttribute('charset') !== 'utf-8' ||
      document.head.firstElementChild !== declared[0])
    found.push('charset not declared as utf-8 alone');
  if (!document.body || !document.body.textContent.includes('kept text')) found.push('content lost');
  return found.length ? found.join('; ') : 'clean';
} catch (e) { return 'the search failed: ' + e; } })())JS");

const std::string kRun = "window.__ran=1";

struct Shape {
  std::string name;
  std::string markup;  // parsed into the shape's own box, as markup arrives
  std::string script;  // run with `box` afterwards, building what no parser builds
};

std::vector<Shape> shapes() {
  const std::string img = "<img src=x onerror=" + kRun + ">";
  const std::string addImg = "'<img src=x onerror=" + kRun + ">'";
  return {
      {"a table moves mglyph out of MathML", "<math><mtext><table><mglyph><style>" + img, ""},
      {"a comment in a style moved out of MathML",
       "<math><mtext><table><mglyph><style><!--</style><img title=\"--&gt;&lt;img src=x "
       "onerror=" + kRun + "&gt;\">", ""},
      {"nested forms", "<form><math><mtext></form><form><mglyph><style></math>" + img, ""},
      {"svg inside mglyph",
       "<math><mi><table><mglyph><svg><mtext><style><path id=\"</style>" + img + "\">", ""},
      {"an end tag leaves svg", "<svg></p><style><a id=\"</style>" + img + "\">", ""},
      {"noscript read without scripting", "<noscript><p title=\"</noscript>" + img + "\">", ""},
      {"an HTML integration point", "<math><annotation-xml encoding=\"text/html\"><style>" + img +
                                        "</style></annotation-xml></math>", ""},
      {"a style in svg", "<svg><style>" + img + "</style></svg>", ""},
      {"svg script, link and animation",
       "<svg><a xlink:href=\"javascript:" + kRun + "\"><text>t</text></a><a>"
           "<animate attributeName=\"href\" values=\"javascript:" + kRun + "\"/><text>u</text>"
           "</a><set attributeName=\"onmouseover\" to=\"" + kRun + "\"/><script>" + kRun +
           "</script></svg>", ""},
      {"a template", "<template>" + img + "</template>", ""},
      {"frames and plugins of data addresses",
       "<iframe src=\"data:text/html,<script>parent.__ran=1</script>\"></iframe>"
       "<object data=\"data:text/html,x\"></object><embed src=\"data:image/svg+xml,x\">", ""},
      {"refresh, base and form addresses",
       "<meta http-equiv=\"refresh\" content=\"0;url=javascript:" + kRun + "\">"
           "<base href=\"javascript:/x/\"><form action=\"java&#9;script:" + kRun + "\">"
           "<button formaction=\"&#1;JaVaScRiPt:" + kRun + "\">b</button></form>"
           "<a href=\"vbscript:x\">v</a>", ""},
      {"handlers in any case", "<IMG SRC=x OnErRoR=" + kRun + "><svg onload=" + kRun +
                                   "><rect ONCLICK=" + kRun + " /></svg>", ""},
      {"a comment made to end early", "",
       "box.appendChild(document.createComment('-->' + " + addImg + "))"},
      {"a style text made to end early", "",
       "box.appendChild(document.createElement('style')).textContent = '</style>' + " + addImg},
      {"raw texts made to end early", "",
       "for (const n of ['xmp', 'noembed', 'noframes', 'iframe', 'noscript', 'textarea', "
       "'title']) box.appendChild(document.createElement(n)).textContent = '</' + n + '>' + " +
           addImg},
      {"the table shape built by script", "",
       "const M = 'http://www.w3.org/1998/Math/MathML'; const math = box.appendChild("
       "document.createElementNS(M, 'math')); const text = math.appendChild("
       "document.createElementNS(M, 'mtext')); const glyph = text.appendChild("
       "document.createElementNS(M, 'mglyph')); glyph.appendChild(document.createElement("
       "'style')).textContent = " + addImg},
      {"HTML made inside svg, an element of no namespace, a namespaced address", "",
       "const svg = box.appendChild(document.createElementNS('http://www.w3.org/2000/svg', "
       "'svg')); svg.appendChild(document.createElement('style')).textContent = " + addImg +
           "; box.appendChild(document.createElementNS(null, 'style')).textContent = "
           "'</style>' + " + addImg + "; const a = box.appendChild(document.createElement('a'));"
           " a.setAttributeNS('http://www.w3.org/1999/xlink', 'xlink:href', 'javascript:1');"
           " a.textContent = 'x'"},
  };
}

// A JavaScript string literal of `text`, safe inside a script element.
std::string jsString(const std::string& text) {
  std::string literal = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') literal += '\\';
    if (c == '<') {
      literal += "\\x3c";
      continue;
    }
    literal += c;
  }
  return literal + "'";
}

// Every shape in a box of its own ("shape-N") in one page, so the engine loads two pages, not
// two per shape; a finding names the box it was found in.
std::string livePage(const std::vector<Shape>& all) {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"iso-2022-jp\"><title>t</title></head><body>"
      "<p>kept text</p>";
  std::string script;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string id = "shape-" + std::to_string(i);
    page += "<div id=\"" + id + "\"></div>";
    script += "{ const box = document.getElementById('" + id + "'); box.innerHTML = " +
              jsString(all[i].markup) + "; " + all[i].script + "; }\n";
  }
  return page + "<script>" + script + "</script></body></html>";
}

TEST(SnapshotSanitiser, NoKnownShapeOfDocumentRunsInItsSnapshot) {
  QWebEngineProfile profile;
  QWebEnginePage page(&profile);
  const std::vector<Shape> all = shapes();
  std::string legend;
  for (std::size_t i = 0; i < all.size(); ++i)
    legend += "shape-" + std::to_string(i) + ": " + all[i].name + "\n";
  ASSERT_TRUE(showAndWait(page, QString::fromStdString(livePage(all))));
  const QString snapshot = answerOf(page, snapshotScript(), QWebEngineScript::ApplicationWorld);
  ASSERT_TRUE(snapshot.contains(QStringLiteral("kept text"))) << snapshot.toStdString();
  ASSERT_TRUE(showAndWait(page, snapshot));
  EXPECT_EQ(answerOf(page, kFindings, QWebEngineScript::MainWorld).toStdString(), "clean")
      << legend << snapshot.toStdString();
}

// What a page is made of is kept: SVG and MathML in their places, custom elements, an unknown
// element's content, a doctype's layout mode, pictures from data addresses, the typed value.
TEST(SnapshotSanitiser, WhatThePageShowsIsKept) {
  QWebEngineProfile profile;
  QWebEnginePage page(&profile);
  const QString live = QStringLiteral(
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
      "<html lang=\"zh\"><head><style>p > b { color: red }</style></head><body>"
      "<svg viewBox=\"0 0 10 10\"><defs><linearGradient id=\"g\"><stop offset=\"0\"/>"
      "</linearGradient></defs><use xlink:href=\"#g\"/><path d=\"M0 0L9 9\" fill=\"url(#g)\"/>"
      "</svg><math><mfrac><mi>a</mi><mn>2</mn></mfrac></math><my-card data-x=\"1\" "
      "_ngcontent-ab-1=\"\">card</my-card><blink>unknown kept</blink>"
      "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"dot\"><input value=\"typed\">"
      "<pre>\n\nsecond line</pre></body></html>");
  ASSERT_TRUE(showAndWait(page, live));
  const std::string snapshot =
      answerOf(page, snapshotScript(), QWebEngineScript::ApplicationWorld).toStdString();
  for (const char* kept : {
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
           "<html lang=\"zh\"><head><meta charset=\"utf-8\"><style>p > b { color: red }</style>",
           "<svg viewBox=\"0 0 10 10\"><defs><linearGradient id=\"g\"><stop offset=\"0\">",
           "<use xlink:href=\"#g\"></use><path d=\"M0 0L9 9\" fill=\"url(#g)\"></path></svg>",
           "<math><mfrac><mi>a</mi><mn>2</mn></mfrac></math>",
           "<my-card data-x=\"1\" _ngcontent-ab-1=\"\">card</my-card>unknown kept",
           "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"dot\">",
           "<pre>\n\nsecond line</pre>",
       }) {
    EXPECT_NE(snapshot.find(kept), std::string::npos) << kept << "\nin\n" << snapshot;
  }
}

}  // namespace
}  // namespace qz
