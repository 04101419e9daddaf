#pragma once
// What the engine is asked for when it renders a page for the capture report: the picture of
// its first screens and the serialised document of the rendered snapshot.
#include <QString>

class QWidget;

namespace qz {

struct PagePicture;

// The size the pages are rendered at: a common desktop width, and the first screens of the
// page (taller pages are cut, so the pictures stay comparable and bounded).
inline constexpr int kPictureWidth = 1280;
inline constexpr int kPictureHeight = 2400;
// The most a serialised document may have; a larger one is no snapshot.
inline constexpr qsizetype kMaxSnapshotChars = 32 * 1024 * 1024;

// A script for the application's own script world (the page's scripts cannot reach or replace
// what it calls) that answers the live document as HTML text, the current values of form
// fields and the pictures of canvases that can be read written into it, sanitised so that
// nothing in it can run when it is opened (snapshot_sanitiser.h); empty when the document
// gives no safe snapshot. The live document itself is not changed: the work is done on a copy.
QString snapshotScript();

// The widget's current picture as RGBA bytes; empty when the widget drew nothing.
PagePicture grabPicture(QWidget& widget);

}  // namespace qz
