/*
 * snapshotScript joins the sanitiser's source with a walk over a cloned document into one
 * immediately invoked function, whose return value is what the engine answers. grabPicture copies
 * a widget's current pixels into tightly packed RGBA rows.
 */
#include "browser/page_picture_script.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstring>

#include "browser/snapshot_sanitiser.h"
#include "report/picture.h"

namespace qz {

// The answer is '' when there is no root, when the live and copied element counts differ, or when
// sanitising fails. Password and file inputs never have their value written into the copy. A
// readable canvas becomes an img that keeps its attributes, with its data URL and bitmap width and
// height.
QString snapshotScript() {
  // Live and copied elements are walked in step: a copy has the same elements in the same
  // order. The live state is written into the copy first; then the copy is sanitised and
  // settled (snapshot_sanitiser.h).
  return QStringLiteral("(function () {\n") + snapshotSanitiserScript() +
         QStringLiteral(R"JS(
  const root = document.documentElement;
  if (!root) return '';
  const copy = root.cloneNode(true);
  const live = root.querySelectorAll('*');
  const copied = copy.querySelectorAll('*');
  if (live.length !== copied.length) return '';
  for (let i = 0; i < copied.length; ++i) {
    const from = live[i], to = copied[i], name = to.localName;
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
  // A copy opened from disk makes a "crossorigin" element's load a CORS request, which a local
  // page is refused; the snapshot is a picture of the page, so its loads need none: the
  // sanitiser drops those attributes with the rest.
  if (!snapshotSafety.sanitise(copy)) return '';
  return snapshotSafety.settled(snapshotSafety.serialised(document.doctype, copy));
})())JS");
}

PagePicture grabPicture(QWidget& widget) {
  // Converting to RGBA8888 gives four bytes per pixel in R, G, B, A memory order, whatever format
  // the grab produced.
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
  PagePicture picture;
  // A null or empty grab gives a picture with zero width and height and no bytes.
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return picture;
  picture.width = image.width();
  picture.height = image.height();
  // For example, a 1280-wide grab has 5120 bytes per row, and 2400 rows make 12,288,000 bytes.
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
  picture.rgba.resize(rowBytes * static_cast<std::size_t>(picture.height));
  // Rows are copied one by one through constScanLine, so the result has no padding between rows
  // whatever stride QImage uses.
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(picture.rgba.data() + rowBytes * static_cast<std::size_t>(y),
                image.constScanLine(y), rowBytes);
  return picture;
}

}  // namespace qz
