/*
 * Decides how a local page's requests for local files are treated. localFileRule maps the engine's
 * resource type, plus whether the address is in CORS mode, to a rule. corsModeAddresses supplies
 * that second input by scanning the stored page text with regular expressions: it finds script,
 * link, img, audio, video, source and base tags and parses each tag's attributes into a
 * lower-cased map. It then collects addresses from module scripts, modulepreload links,
 * crossorigin elements and the static imports of inline modules, each resolved and kept in its
 * recorded form.
 */
#include "browser/local_file_rules.h"

#include <QFile>
#include <QRegularExpression>

#include "browser/request_recorder.h"

namespace qz {
namespace {

using Type = QWebEngineUrlRequestInfo::ResourceType;

// Groups 2, 3 and 4 hold a double-quoted, a single-quoted and an unquoted value; for src='a.js'
// group 3 wins. A bare attribute such as crossorigin, or an empty value, gives an empty string.
QString attributeValue(const QRegularExpressionMatch& match) {
  for (int group : {2, 3, 4})
    if (match.capturedLength(group) > 0) return match.captured(group);
  return {};
}

// Attribute names (lower-cased) and values of one tag's attribute text.
QHash<QString, QString> attributesOf(const QString& text) {
  static const QRegularExpression attribute(
      QStringLiteral(R"re(([^\s=/>"']+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))?)re"));
  QHash<QString, QString> attributes;
  auto matches = attribute.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    const QString name = match.captured(1).toLower();
    // Only the first of duplicate attribute names counts, as an HTML parser keeps the first.
    if (!attributes.contains(name)) attributes.insert(name, attributeValue(match).trimmed());
  }
  return attributes;
}

bool relTokenIs(const QString& rel, const QString& token) {
  // rel is a whitespace-separated token list compared without case, so 'Stylesheet ModulePreload'
  // contains modulepreload.
  const QStringList tokens = rel.toLower().split(QRegularExpression(QStringLiteral("\\s+")),
                                                 Qt::SkipEmptyParts);
  return tokens.contains(token);
}

// The specifiers of an inline module's static imports that are addresses (not bare names).
QStringList staticImports(const QString& code) {
  // The first alternative covers import or export ... from 'x', the second a side-effect import
  // 'x'. A dynamic import('x') has a parenthesis before the quote and matches neither.
  static const QRegularExpression importSpecifier(QStringLiteral(
      R"re((?:\bimport|\bexport)\b[^'";]*?\bfrom\s*["']([^"']+)["']|\bimport\s*["']([^"']+)["'])re"));
  QStringList specifiers;
  auto matches = importSpecifier.globalMatch(code);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    const QString specifier = match.capturedLength(1) > 0 ? match.captured(1) : match.captured(2);
    // Bare names such as 'lib' are skipped; './a.js', '../b.js', '/c.js' and full URLs are kept.
    if (specifier.startsWith(QLatin1String("./")) || specifier.startsWith(QLatin1String("../")) ||
        specifier.startsWith(QLatin1Char('/')) || specifier.contains(QLatin1String("://")))
      specifiers.push_back(specifier);
  }
  return specifiers;
}

}  // namespace

LocalFileRule localFileRule(Type type, bool corsMode) {
  switch (type) {
    case Type::ResourceTypeWorker:
    case Type::ResourceTypeSharedWorker:
    case Type::ResourceTypeServiceWorker:
      // Worker types are refused before any request, whatever corsMode says.
      return LocalFileRule::NeverAsked;
    case Type::ResourceTypeXhr:
      // An XHR is refused even when its address was not found in the page text.
      return LocalFileRule::Refused;
    case Type::ResourceTypeMainFrame:
    case Type::ResourceTypeSubFrame:
    case Type::ResourceTypeNavigationPreloadMainFrame:
    case Type::ResourceTypeNavigationPreloadSubFrame:
      // Frames load whether or not their address is in CORS mode.
      return LocalFileRule::Allowed;
    default:
      return corsMode ? LocalFileRule::Refused : LocalFileRule::Allowed;
  }
}

std::unordered_set<std::string> corsModeAddresses(const QString& pageFile, const QUrl& pageUrl) {
  std::unordered_set<std::string> addresses;
  QFile file(pageFile);
  // An unreadable file yields an empty set, so every request of the page is then judged as not in
  // CORS mode.
  if (!file.open(QIODevice::ReadOnly)) return addresses;
  const QString text = QString::fromUtf8(file.read(kMaxScannedPageBytes));

  static const QRegularExpression tag(
      QStringLiteral(R"re(<(script|link|img|audio|video|source|base)\b([^>]*)>)re"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression scriptEnd(QStringLiteral("</script"),
                                            QRegularExpression::CaseInsensitiveOption);
  QUrl base = pageUrl;
  bool baseSeen = false;
  // add resolves against base as it stands when the tag is met, so a reference that comes before
  // the <base> tag resolves against the page address.
  const auto add = [&](const QString& reference) {
    if (!reference.isEmpty()) addresses.insert(recordedForm(base.resolved(QUrl(reference))));
  };
  auto matches = tag.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    const QString name = match.captured(1).toLower();
    const QHash<QString, QString> attributes = attributesOf(match.captured(2));
    if (name == QLatin1String("base")) {
      // Only the first base with an href counts, and that href itself resolves against the page
      // address.
      if (!baseSeen && attributes.contains(QStringLiteral("href"))) {
        base = pageUrl.resolved(QUrl(attributes.value(QStringLiteral("href"))));
        baseSeen = true;
      }
      continue;
    }
    const bool module = name == QLatin1String("script") &&
                        attributes.value(QStringLiteral("type")).toLower() == QLatin1String("module");
    const bool preload = name == QLatin1String("link") &&
                         relTokenIs(attributes.value(QStringLiteral("rel")), QStringLiteral("modulepreload"));
    // Presence alone counts: crossorigin with no value or with any value marks the element.
    const bool crossOrigin = attributes.contains(QStringLiteral("crossorigin"));
    if (module || preload || crossOrigin) {
      add(attributes.value(QStringLiteral("src")));
      // Every marked tag contributes its src; a link also contributes its href. An empty value
      // adds nothing.
      if (name == QLatin1String("link")) add(attributes.value(QStringLiteral("href")));
    }
    if (module && !attributes.contains(QStringLiteral("src"))) {
      // Inline module code runs to the next </script, or to the end of the scanned text when none
      // follows.
      const qsizetype end = text.indexOf(scriptEnd, match.capturedEnd());
      const QString code = text.mid(match.capturedEnd(), end < 0 ? -1 : end - match.capturedEnd());
      for (const QString& specifier : staticImports(code)) add(specifier);
    }
  }
  return addresses;
}

}  // namespace qz
