#pragma once
// What makes the rendered snapshot safe to open: the snapshot is a page anyone may open from
// disk, made from a document a hostile page shaped at will, so nothing in it may run.
//
// Taking scripts and handlers out of the live document's text is not enough: the text is read
// back by a parser, and some shapes of document come back as another tree (an element moved
// into or out of SVG or MathML, a style's text that becomes markup, a comment that ends early),
// with a working handler in it. So the snapshot is built from a sanitised tree, element by
// element, and only handed out when reading it back gives the same text again:
//
// - Elements: an allow-list per namespace. An HTML element only under an HTML one; SVG and
//   MathML only as <svg>/<math> under HTML or as their own elements under their own kind;
//   anything in another namespace, and every shape whose meaning depends on where the parser
//   puts it (mglyph, malignmark, annotation-xml, foreignObject), is dropped with its content.
//   Scripts, noscript, templates, plugins, raw-text relics (xmp, plaintext, noembed,
//   noframes), SVG animation (which can set an address) and refreshing metas are dropped; an
//   unknown HTML element is unwrapped (its content kept); comments are dropped.
// - Attributes: plain names only (plus xlink:href, xml:lang, xml:space, xmlns, xmlns:xlink);
//   never an event handler, srcdoc, crossorigin or integrity. A value that is a javascript: or
//   vbscript: address (blanks and control characters ignored, as a browser does) becomes "#";
//   so does a data: address anywhere but a picture, media or form-picture source.
// - Text: a <style> whose text could end it early is dropped; a raw-text or text-only element
//   keeps text only; a <pre>, <textarea> or <listing> whose text starts with a line break gets
//   a second one, as a parser drops the first.
// - The snapshot declares UTF-8 (it is written in UTF-8; another declared charset would make a
//   browser read other markup out of the same bytes), and a doctype of safe characters only.
// - Then the text is parsed again, sanitised again and serialised again until it no longer
//   changes (a few rounds); a text that keeps changing is no snapshot.
#include <QString>

namespace qz {

// JavaScript that defines `snapshotSafety` with three functions: sanitise(rootElement) (false
// when the root is no HTML <html> element), serialised(documentType, rootElement) and
// settled(text) (the fixed point described above, or '' when there is none).
QString snapshotSanitiserScript();

}  // namespace qz
