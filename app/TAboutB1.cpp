// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TAboutB1.h"

#include <algorithm>

#include <QKeyEvent>

#include "app/app_icon.h"
#include "base/texts.h"
#include "win/browser.h"
#include "win/help.h"
#include "win/message_box.h"

namespace {

constexpr int ICON_SIZE = 64;

// The program's name as the desktop file, the package and --version spell it; the window
// caption keeps the older spelling of the string table.
constexpr const char PROGRAM_NAME[] = "Varnok Email Checker";
// As the package's copyright file and the LICENSE file state it.
constexpr const char LICENCE_TEXT[] =
    "Free software, licensed under the GNU General Public License, version 3 or any later "
    "version (GPL-3.0-or-later). It comes with no warranty.";

} // namespace

TAboutB1::TAboutB1(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Modal to the main window only, so that the help it opens takes input meanwhile.
    setWindowModality(Qt::WindowModal);
    // The text column is about forty characters of the dialog's font wide, whatever its size.
    ui.Id1->setFixedWidth(std::max(280, 40 * fontMetrics().averageCharWidth()));

    ui.IconImage->setPixmap(
        ApplicationIcon().pixmap(QSize(ICON_SIZE, ICON_SIZE), devicePixelRatioF()));
    ui.ProgramName->setText(QString::fromLatin1(PROGRAM_NAME));
    QFont name_font = ui.ProgramName->font();
    name_font.setBold(true);
    name_font.setPointSizeF(name_font.pointSizeF() * 1.25);
    ui.ProgramName->setFont(name_font);
    ui.VersionText->setText(QStringLiteral("Version %1").arg(QLatin1String(VARNOK_VERSION)));
    ui.LicenceText->setText(QString::fromLatin1(LICENCE_TEXT));
    const QString url = QString::fromLatin1(text_of(TEXT_PROGRAM_URL));
    ui.HomeLink->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()));

    connect(ui.OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui.HomeLink, &QLabel::linkActivated, this, &TAboutB1::HomeLinkClick);
}

TAboutB1::~TAboutB1() = default;

void TAboutB1::HomeLinkClick()
{
    if (!LaunchBrowser(text_of(TEXT_PROGRAM_URL)))
        InfoMessage(text_of(TEXT_LINK_CAPTION), "%s", text_of(TEXT_PROGRAM_LINK_FAILED));
}

void TAboutB1::showEvent(QShowEvent *event)
{
    // The box's fixed size follows its layout's size hint, which takes a wrapped label at a
    // height of its own guess: the text is given the lines it needs at its width.
    ui.Id1->setMinimumHeight(ui.Id1->heightForWidth(ui.Id1->width()));
    QDialog::showEvent(event);
}

void TAboutB1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui.OKButton->click(); // OK is the cancel button as well
        return;
    }
    if (event->key() == Qt::Key_F1 && HelpContext != 0) {
        ShowHelp(this, HelpContext);
        return;
    }
    QDialog::keyPressEvent(event);
}
