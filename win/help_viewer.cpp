#include "win/help_viewer.h"

#include <QFile>
#include <QPushButton>
#include <QTextBrowser>

namespace {

// A help file larger than this is not a help file of ours.
constexpr qint64 HELP_FILE_LIMIT = 4 * 1024 * 1024;

} // namespace

THelpViewer::THelpViewer(QWidget *parent) : QWidget(parent, Qt::Window)
{
    ui.setupUi(this);
    connect(ui.BContents, &QPushButton::clicked, this, &THelpViewer::BContentsClick);
    connect(ui.BBack, &QPushButton::clicked, this, &THelpViewer::BBackClick);
    connect(ui.BForward, &QPushButton::clicked, this, &THelpViewer::BForwardClick);
    connect(ui.HelpText, &QTextBrowser::backwardAvailable, ui.BBack, &QPushButton::setEnabled);
    connect(ui.HelpText, &QTextBrowser::forwardAvailable, ui.BForward, &QPushButton::setEnabled);
    ui.BBack->setEnabled(false);
    ui.BForward->setEnabled(false);
}

void THelpViewer::OpenAt(const QString &path, const QString &anchor)
{
    current_anchor = anchor;
    // Read the file afresh each time, so a file put in place later is found.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > HELP_FILE_LIMIT) {
        ShowNotFound(path);
        return;
    }
    QByteArray html = file.read(HELP_FILE_LIMIT);
    if (!not_found && loaded_path == path && ui.HelpText->toHtml().size() > 0 &&
        html == loaded_html) {
        ui.HelpText->scrollToAnchor(anchor);
        return;
    }
    not_found = false;
    loaded_path = path;
    loaded_html = html;
    ui.HelpText->clearHistory();
    ui.HelpText->setHtml(QString::fromUtf8(html));
    setWindowTitle(ui.HelpText->documentTitle().isEmpty() ? tr("Help")
                                                          : ui.HelpText->documentTitle());
    ui.HelpText->scrollToAnchor(anchor);
}

void THelpViewer::ShowNotFound(const QString &path)
{
    not_found = true;
    loaded_path.clear();
    loaded_html.clear();
    ui.HelpText->clearHistory();
    setWindowTitle(tr("Help"));
    ui.HelpText->setPlainText(tr("Help file not found\n\nThe help file\n\n%1\n\ncould not be "
                                 "read. It belongs in the program's own folder; installing the "
                                 "program again puts it back.")
                                  .arg(path));
}

void THelpViewer::BContentsClick()
{
    if (!not_found)
        ui.HelpText->scrollToAnchor(QStringLiteral("contents"));
}

void THelpViewer::BBackClick()
{
    ui.HelpText->backward();
}

void THelpViewer::BForwardClick()
{
    ui.HelpText->forward();
}
