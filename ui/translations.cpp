#include "ui/translations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

namespace {

const QString TranslatorName = QStringLiteral("welinor-qtbase-translator");

}  // namespace

void InstallQtTranslations(QCoreApplication& app) {
  if (auto* earlier = app.findChild<QTranslator*>(TranslatorName, Qt::FindDirectChildrenOnly)) {
    QCoreApplication::removeTranslator(earlier);
    delete earlier;
  }

  // QLocale() is the system's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) unless a
  // default was set; each of its UI languages is tried in turn, "pl_PL" before "pl".
  auto* translator = new QTranslator(&app);
  translator->setObjectName(TranslatorName);
  if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}
