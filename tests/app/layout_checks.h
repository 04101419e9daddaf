#pragma once
// Checks of a window's layout by its properties rather than by its coordinates: a control has
// the size of the design, lies wholly inside the area it belongs to, and never covers another
// control shown at the same time.
#include <QLabel>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

namespace qz::test {

struct NamedControl {
  std::string name;
  QWidget* control;
};

// The rectangle of `control` in the coordinates of `frame`. A label counts by the text it
// shows: some were designed wider or taller than their short text needs.
inline QRect shownPlace(const QWidget* control, const QWidget* frame) {
  QSize shown = control->size();
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    if (label->wordWrap()) {
      shown.setHeight(std::min(shown.height(), label->heightForWidth(shown.width())));
    } else {
      shown.setWidth(
          std::min(shown.width(), label->fontMetrics().horizontalAdvance(label->text())));
    }
  }
  return QRect(control->mapTo(frame, QPoint(0, 0)), shown);
}

// "a / b" for every pair of the controls whose shown places intersect.
inline std::vector<std::string> overlappingPairs(const std::vector<NamedControl>& controls,
                                                 const QWidget* frame) {
  std::vector<std::string> pairs;
  for (std::size_t i = 0; i < controls.size(); ++i)
    for (std::size_t j = i + 1; j < controls.size(); ++j)
      if (shownPlace(controls[i].control, frame)
              .intersects(shownPlace(controls[j].control, frame)))
        pairs.push_back(controls[i].name + " / " + controls[j].name);
  return pairs;
}

// Every direct child of `page`, named by its kind and its text where it has one.
inline std::vector<NamedControl> childrenOf(QWidget* page) {
  std::vector<NamedControl> controls;
  for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    std::string name = child->metaObject()->className();
    const QVariant text = child->property("text");
    if (text.isValid() && !text.toString().isEmpty()) name += " " + text.toString().toStdString();
    controls.push_back({name, child});
  }
  return controls;
}

}  // namespace qz::test
