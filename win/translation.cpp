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

namespace {

// The months as the list writes them (headers/header_date.h), for the translations.
const char *const LIST_MONTHS[12] = {
    QT_TRANSLATE_NOOP("Months", "Jan"), QT_TRANSLATE_NOOP("Months", "Feb"),
    QT_TRANSLATE_NOOP("Months", "Mar"), QT_TRANSLATE_NOOP("Months", "Apr"),
    QT_TRANSLATE_NOOP("Months", "May"), QT_TRANSLATE_NOOP("Months", "Jun"),
    QT_TRANSLATE_NOOP("Months", "Jul"), QT_TRANSLATE_NOOP("Months", "Aug"),
    QT_TRANSLATE_NOOP("Months", "Sep"), QT_TRANSLATE_NOOP("Months", "Oct"),
    QT_TRANSLATE_NOOP("Months", "Nov"), QT_TRANSLATE_NOOP("Months", "Dec")};

} // namespace

QString ShownListDate(const char *date_text, int month)
{
    QString text = QString::fromLatin1(date_text);
    if (month < 1 || month > 12)
        return text;
    const QString english = QLatin1String(LIST_MONTHS[month - 1]);
    const QString shown = QCoreApplication::translate("Months", LIST_MONTHS[month - 1]);
    // The month stands between the day and the year, a space on either side.
    const qsizetype at = text.indexOf(QLatin1Char(' ') + english + QLatin1Char(' '));
    if (shown == english || at < 0)
        return text;
    return text.replace(at + 1, english.size(), shown);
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
