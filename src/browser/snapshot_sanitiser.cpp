/*
 * Supplies the JavaScript source of a snapshot sanitiser for a page to evaluate. The script builds
 * one object offering sanitise, serialised and settled. sanitise walks an html root with an
 * explicit stack and keeps, unwraps or drops each element by per-namespace lists, then cleans
 * attributes and content. It ends by putting a utf-8 charset meta first in the head. serialised
 * joins a filtered doctype with the root's outer HTML. settled reparses and resanitises that text
 * until one round gives back the text it was handed.
 */
#include "browser/snapshot_sanitiser.h"

namespace qz {

// An HTML element under a non-HTML parent is dropped with its content, as are listed script-like
// elements, any meta with http-equiv or charset, and a style whose text holds a closing style tag.
// HTML names that are neither listed nor custom-element names are unwrapped, their children
// staying in place and being checked in turn. SVG and MathML enter only through their root element
// under HTML and then keep only listed names; any other namespace, and any node that is neither
// text nor element, is dropped.
QString snapshotSanitiserScript() {
  // Attributes with names outside the plain pattern (the listed namespaced ones excepted),
  // on-handlers, srcdoc, crossorigin and integrity are removed. javascript: and vbscript: values,
  // and data: in address attributes of elements not allowed data, become '#'. A leading newline in
  // pre, textarea or listing is doubled, since the parser drops the first one. settled example:
  // text T0 is sanitised to T1; if T1 differs, round two makes T2, and T2 equal to T1 returns T1.
  // Still changing after four rounds, or any exception, gives an empty string.
  return QStringLiteral(R"JS(const snapshotSafety = (() => {
  const HTML = 'http://www.w3.org/1999/xhtml';
  const SVG = 'http://www.w3.org/2000/svg';
  const MATH = 'http://www.w3.org/1998/Math/MathML';
  const words = text => new Set(text.split(/\s+/).filter(w => w));
  const htmlKept = words(`a abbr address area article aside audio b base bdi bdo big blockquote
    body br button canvas caption center cite code col colgroup data datalist dd del details
    dfn dialog dir div dl dt em fieldset figcaption figure font footer form h1 h2 h3 h4 h5 h6
    head header hgroup hr html i iframe img input ins kbd label legend li link listing main map
    mark marquee menu meta meter nav nobr ol optgroup option output p picture pre progress q rp
    rt ruby s samp search section select slot small source span strike strong style sub summary
    sup table tbody td textarea tfoot th thead time title tr track tt u ul var video wbr`);
  const htmlDropped = words(`script noscript template xmp plaintext noembed noframes object
    embed applet param frameset frame portal`);
  const svgKept = words(`svg g defs symbol use path rect circle ellipse line polyline polygon
    text tspan textPath title desc linearGradient radialGradient stop pattern clipPath mask
    marker image filter switch view style a feBlend feColorMatrix feComponentTransfer
    feComposite feConvolveMatrix feDiffuseLighting feDisplacementMap feDistantLight
    feDropShadow feFlood feFuncA feFuncB feFuncG feFuncR feGaussianBlur feImage feMerge
    feMergeNode feMorphology feOffset fePointLight feSpecularLighting feSpotLight feTile
    feTurbulence`);
  const mathKept = words(`math mi mn mo ms mtext mspace mrow mfrac msqrt mroot mstyle merror
    mpadded mphantom mfenced menclose msub msup msubsup munder mover munderover mmultiscripts
    mprescripts none mtable mtr mtd mlabeledtr maction semantics annotation`);
  // Elements whose content is text only, as the parser reads it back.
  const textOnly = words('style title textarea');
  const mayCarryData = words('img source video audio track input image feImage');
  const addressAttributes = words(`href xlink:href src action formaction data poster background
    codebase cite longdesc lowsrc dynsrc ping manifest`);
  const droppedAttributes = words('srcdoc crossorigin integrity');
  const namedAttributes = words('xlink:href xml:lang xml:space xmlns xmlns:xlink');
  const plainName = /^[A-Za-z_][A-Za-z0-9_.-]*$/;
  const customElement = /^[a-z][a-z0-9._]*-[a-z0-9._-]*$/;
  // A browser ignores blanks and control characters around and inside a scheme.
  const compact = value => value.replace(/[\u0000-\u0020\u007f-\u009f]/g, '');
  const scriptAddress = value => /^(javascript|vbscript):/i.test(compact(value));
  const dataAddress = value => /^data:/i.test(compact(value));

  // 'keep', 'unwrap' (content kept) or 'drop' (with its content), by the parent's namespace.
  function verdict(element, parentSpace) {
    const space = element.namespaceURI, name = element.localName;
    if (space === HTML) {
      if (parentSpace !== HTML || htmlDropped.has(name)) return 'drop';
      if (name === 'meta') {
        const equiv = (element.getAttribute('http-equiv') || '').trim();
        if (equiv || element.hasAttribute('charset')) return 'drop';  // one charset: ours
      }
      if (name === 'style' && /<\/style/i.test(element.textContent)) return 'drop';
      return htmlKept.has(name) || customElement.test(name) ? 'keep' : 'unwrap';
    }
    if (space === SVG)
      return (parentSpace === HTML ? name === 'svg' : parentSpace === SVG && svgKept.has(name))
          ? 'keep' : 'drop';
    if (space === MATH)
      return (parentSpace === HTML ? name === 'math' : parentSpace === MATH && mathKept.has(name))
          ? 'keep' : 'drop';
    return 'drop';
  }

  function cleanAttributes(element) {
    const dataAllowed = mayCarryData.has(element.localName);
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name, key = name.toLowerCase();
      if ((!plainName.test(name) && !namedAttributes.has(name)) || key.startsWith('on') ||
          droppedAttributes.has(key)) {
        element.removeAttributeNode(attribute);
      } else if (scriptAddress(attribute.value) ||
                 (!dataAllowed && addressAttributes.has(key) && dataAddress(attribute.value))) {
        attribute.value = '#';
      }
    }
  }

  // What an element may hold as the parser reads it back.
  function cleanContent(element) {
    if (element.namespaceURI !== HTML) return;
    const name = element.localName;
    if (name === 'iframe') element.replaceChildren();
    if (textOnly.has(name))
      for (const child of Array.from(element.childNodes))
        if (child.nodeType !== Node.TEXT_NODE) child.remove();
    if (name === 'pre' || name === 'textarea' || name === 'listing') {
      const first = element.firstChild;
      if (first && first.nodeType === Node.TEXT_NODE && first.data.startsWith('\n'))
        first.data = '\n' + first.data;
    }
  }

  // Walks the tree without recursion: a script can nest elements deeper than any stack.
  function sanitise(root) {
    if (!root || root.namespaceURI !== HTML || root.localName !== 'html') return false;
    cleanAttributes(root);
    const pending = [root];
    while (pending.length) {
      const parent = pending.pop();
      cleanContent(parent);
      for (let child = parent.firstChild; child;) {
        const next = child.nextSibling;
        if (child.nodeType === Node.TEXT_NODE) { child = next; continue; }
        const kind = child.nodeType === Node.ELEMENT_NODE ? verdict(child, parent.namespaceURI) : 'drop';
        if (kind === 'unwrap') {
          const first = child.firstChild;
          child.replaceWith(...Array.from(child.childNodes));
          child = first || next;  // its content is looked at in its place
          continue;
        }
        if (kind === 'drop') {
          child.remove();
        } else {
          cleanAttributes(child);
          pending.push(child);
        }
        child = next;
      }
    }
    const head = Array.from(root.children).find(e => e.localName === 'head' && e.namespaceURI === HTML);
    if (head) {
      const charset = root.ownerDocument.createElementNS(HTML, 'meta');
      charset.setAttribute('charset', 'utf-8');
      head.prepend(charset);
    }
    return true;
  }

  // The doctype decides the layout mode, so it is kept, but only of characters that cannot
  // end it early or open markup.
  function doctypeText(type) {
    if (!type) return '';
    const name = /^[A-Za-z0-9]+$/.test(type.name) ? type.name : 'html';
    const safe = value => /^[A-Za-z0-9 ._:\/()+,;=#-]*$/.test(value);
    if (!safe(type.publicId) || !safe(type.systemId)) return '<!DOCTYPE ' + name + '>\n';
    return '<!DOCTYPE ' + name +
        (type.publicId ? ' PUBLIC "' + type.publicId + '"' : '') +
        (type.systemId ? (type.publicId ? '' : ' SYSTEM') + ' "' + type.systemId + '"' : '') + '>\n';
  }

  const serialised = (type, root) => doctypeText(type) + root.outerHTML;

  function settled(text) {
    try {
      for (let round = 0; round < 4; ++round) {
        const parsed = new DOMParser().parseFromString(text, 'text/html');
        if (!sanitise(parsed.documentElement)) return '';
        const again = serialised(parsed.doctype, parsed.documentElement);
        if (again === text) return text;
        text = again;
      }
    } catch (e) { /* no snapshot rather than an unsure one */ }
    return '';
  }

  return {sanitise, serialised, settled};
})();
)JS");
}

}  // namespace qz
