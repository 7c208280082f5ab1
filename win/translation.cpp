// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <cstring>

#include "win/install_layout.h"

bool InstallTranslations(QCoreApplication *app)
{
    const QLocale locale;
    // Owned by the application, so they live as long as the texts they give.
    auto *qt_catalogue = new QTranslator(app);
    if (qt_catalogue->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt_catalogue);
    auto *own = new QTranslator(app);
    const QString folder = QString::fromStdString(ProgramDataPath("translations"));
    if (own->load(locale, QStringLiteral("varnok-checker"), QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(own);
        return true;
    }
    // The texts are written in English: that needs no catalogue.
    const QStringList languages = locale.uiLanguages();
    return languages.isEmpty() || languages.first().startsWith(QLatin1String("en")) ||
           languages.first() == QLatin1String("C");
}

QString ShownText(const char *english)
{
    return QCoreApplication::translate("Texts", english);
}

const char *ShownBytes(const char *english, QByteArray *keep)
{
    const QString shown = ShownText(english);
    if (shown == QString::fromUtf8(english))
        return english;
    *keep = shown.toUtf8();
    return keep->constData();
}

QByteArray FormatConversions(const char *format)
{
    QByteArray conversions;
    for (const char *at = format; *at != '\0'; at++) {
        if (*at != '%')
            continue;
        at++;
        if (*at == '%')
            continue;
        // Argument position, flags, width and precision, then the length modifiers and the
        // letter.
        while (*at != '\0' && strchr("-+ #0123456789.*'$", *at) != nullptr)
            at++;
        while (*at != '\0' && strchr("hljztLq", *at) != nullptr)
            conversions.append(*at++);
        if (*at == '\0')
            break;
        conversions.append(*at).append(' ');
    }
    return conversions;
}

const char *ShownFormat(const char *format, QByteArray *keep)
{
    const QString shown = ShownText(format);
    // Untranslated, the format keeps its own bytes (which need not be UTF-8).
    if (shown == QString::fromUtf8(format))
        return format;
    *keep = shown.toUtf8();
    if (FormatConversions(keep->constData()) != FormatConversions(format))
        return format;
    return keep->constData();
}
