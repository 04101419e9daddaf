#include "browser/page_picture_script.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstring>

#include "report/picture.h"

namespace qz {

QString snapshotScript() {
  // Live and copied elements are walked in step: a copy has the same elements in the same
  // order. Attribute values are compared without the blanks and control characters a browser
  // ignores in an address, so "java\tscript:" is caught as well.
  return QStringLiteral(R"JS((function () {
  const root = document.documentElement;
  if (!root) return '';
  const copy = root.cloneNode(true);
  const live = root.querySelectorAll('*');
  const copied = copy.querySelectorAll('*');
  if (live.length !== copied.length) return '';
  const scriptAddress = v => /^javascript:/i.test(v.replace(/[\u0000-\u0020]/g, ''));
  const drop = [];
  for (let i = 0; i < copied.length; ++i) {
    const from = live[i], to = copied[i], name = to.localName;
    if (name === 'script') { drop.push(to); continue; }
    if (name === 'meta' && /refresh/i.test(to.getAttribute('http-equiv') || '')) { drop.push(to); continue; }
    for (const attribute of Array.from(to.attributes)) {
      const key = attribute.name.toLowerCase();
      // A copy opened from disk makes a "crossorigin" element's load a CORS request, which a
      // local page is refused; the snapshot is a picture of the page, so its loads need none.
      if (key.startsWith('on') || key === 'srcdoc' || key === 'crossorigin' || key === 'integrity')
        to.removeAttribute(attribute.name);
      else if (scriptAddress(attribute.value)) to.setAttribute(attribute.name, '#');
    }
    if (name === 'input') {
      const type = (from.type || '').toLowerCase();
      if (type === 'checkbox' || type === 'radio') {
        if (from.checked) to.setAttribute('checked', ''); else to.removeAttribute('checked');
      } else if (type !== 'password' && type !== 'file') {
        to.setAttribute('value', from.value);
      }
    } else if (name === 'textarea') {
      to.textContent = from.value;
    } else if (name === 'option') {
      if (from.selected) to.setAttribute('selected', ''); else to.removeAttribute('selected');
    } else if (name === 'canvas') {
      try {
        const picture = document.createElement('img');
        for (const attribute of Array.from(to.attributes)) picture.setAttribute(attribute.name, attribute.value);
        picture.setAttribute('src', from.toDataURL('image/png'));
        picture.setAttribute('width', from.width);
        picture.setAttribute('height', from.height);
        to.replaceWith(picture);
      } catch (e) { /* a canvas drawn from another site cannot be read: it stays empty */ }
    }
  }
  for (const element of drop) element.remove();
  // A parser drops the first line break after <pre>, <textarea> and <listing>; the engine's
  // serialiser does not double it, so a text that starts with one would lose a line.
  for (const element of copy.querySelectorAll('pre, textarea, listing')) {
    const first = element.firstChild;
    if (first && first.nodeType === Node.TEXT_NODE && first.data.startsWith('\n'))
      first.data = '\n' + first.data;
  }
  const type = document.doctype;
  const doctype = type ? '<!DOCTYPE ' + type.name +
      (type.publicId ? ' PUBLIC "' + type.publicId + '"' : '') +
      (type.systemId ? (type.publicId ? '' : ' SYSTEM') + ' "' + type.systemId + '"' : '') + '>\n' : '';
  return doctype + copy.outerHTML;
})())JS");
}

PagePicture grabPicture(QWidget& widget) {
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
  PagePicture picture;
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return picture;
  picture.width = image.width();
  picture.height = image.height();
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
  picture.rgba.resize(rowBytes * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(picture.rgba.data() + rowBytes * static_cast<std::size_t>(y),
                image.constScanLine(y), rowBytes);
  return picture;
}

}  // namespace qz
