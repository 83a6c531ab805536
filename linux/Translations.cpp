#include "linux/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace dorvane {

namespace {

constexpr char kCatalogue[] = "dorvane-joystick";

QStringList OwnDirectories()
{
    const QDir program(QCoreApplication::applicationDirPath());
    return {program.filePath(QStringLiteral("../share/dorvane-joystick/translations")),
            program.filePath(QStringLiteral("translations"))};
}

// "de-DE" as a catalogue's suffix: "de_DE", then "de".
QStringList Suffixes(const QString& language)
{
    QString name = language;
    name.replace(u'-', u'_');
    QStringList suffixes{name};
    if (const qsizetype dash = name.indexOf(u'_'); dash > 0)
        suffixes << name.left(dash);
    return suffixes;
}

std::unique_ptr<QTranslator> Load(const QString& catalogue, const QString& language, const QStringList& directories)
{
    auto translator = std::make_unique<QTranslator>();
    for (const QString& suffix : Suffixes(language)) {
        for (const QString& directory : directories) {
            if (translator->load(catalogue + u'_' + suffix, directory))
                return translator;
        }
    }
    return nullptr;
}

}  // namespace

Translations::Translations(const QLocale& locale)
{
    // The first language the user reads that the program speaks: a language
    // without a translation gives way to the next, English ends the search.
    for (const QString& language : locale.uiLanguages()) {
        if (language == QLatin1String("C") || language.startsWith(QLatin1String("en")))
            break;
        if (auto own = Load(QString::fromLatin1(kCatalogue), language, OwnDirectories())) {
            QCoreApplication::installTranslator(own.get());
            installed_.push_back(std::move(own));
            translated_ = true;
            // Qt's own texts, such as a box's buttons, where Qt's translations are installed.
            if (auto qt = Load(QStringLiteral("qtbase"), language, {QLibraryInfo::path(QLibraryInfo::TranslationsPath)})) {
                QCoreApplication::installTranslator(qt.get());
                installed_.push_back(std::move(qt));
            }
            break;
        }
    }
}

Translations::~Translations()
{
    for (const auto& translator : installed_)
        QCoreApplication::removeTranslator(translator.get());
}

}  // namespace dorvane
