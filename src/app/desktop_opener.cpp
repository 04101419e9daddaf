#include "app/desktop_opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include "platform/places.h"

namespace qz {
namespace {

// The engine's files are kept below the data folder by pointing HOME and the XDG folders of
// this process there (browser/engine_places.h); a program started for the user gets the user's
// own environment back, or it would read and write its settings in the engine's folder.
QProcessEnvironment usersEnvironment() {
  QProcessEnvironment environment;
  for (const std::string& entry : userEnvironment()) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    environment.insert(QString::fromStdString(entry.substr(0, equals)),
                       QString::fromStdString(entry.substr(equals + 1)));
  }
  return environment;
}

}  // namespace

bool openWithDesktop(const QUrl& address, QObject* receiver,
                     std::function<void(const QString& why)> failedLater) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return QDesktopServices::openUrl(address);
  // Owned by nobody: it deletes itself when the opener ends, and is never killed with the
  // window (an opener may wait for the browser it started).
  auto* process = new QProcess();
  process->setProgram(opener);
  process->setArguments({address.isLocalFile() ? address.toLocalFile()
                                               : address.toString(QUrl::FullyEncoded)});
  process->setProcessEnvironment(usersEnvironment());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, receiver,
                   [failedLater](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit)
                       failedLater(QStringLiteral("xdg-open 异常结束"));
                     else if (code != 0)
                       failedLater(QStringLiteral("xdg-open 以状态 %1 结束 (没有默认程序, "
                                                  "或程序无法启动)")
                                       .arg(code));
                   });
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  process->start();
  if (!process->waitForStarted(static_cast<int>(kOpenerStartPatience.count()))) {
    delete process;
    return false;
  }
  return true;
}

}  // namespace qz
