#pragma once
// Opens an address (a page, a file, a folder) with the desktop's opener, xdg-open, without
// waiting for what it starts. The opener may fail at once (not installed, cannot be started)
// or only when it has looked for a program: no default browser, a browser that refuses to
// start. The first is the result; the second is told later, on the GUI thread, so the window
// can say so instead of doing nothing visible.
#include <QString>
#include <chrono>
#include <functional>

class QObject;
class QUrl;

namespace qz {

// How long the opener may take to start; it then runs on its own.
inline constexpr std::chrono::milliseconds kOpenerStartPatience{5000};

// False when nothing could be started to open `address`. `failedLater` (called with the
// reason, only while `receiver` lives) when the opener ended with a failure. Without xdg-open
// on the PATH, Qt's own desktop services are asked, which tell only the first kind.
bool openWithDesktop(const QUrl& address, QObject* receiver,
                     std::function<void(const QString& why)> failedLater);

}  // namespace qz
