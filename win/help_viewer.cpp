// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/help_viewer.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextFrame>
#include <QUrl>

#include "ui_THelpViewer.h"

namespace {

// The least room below the last topic, in pixels, for a viewer not yet laid out.
constexpr int MIN_ROOM_BELOW = 400;

} // namespace

THelpViewer::THelpViewer(QWidget *parent) : QWidget(parent, Qt::Window), ui(new Ui::THelpViewer)
{
    ui->setupUi(this);
    // The program ends when its main window closes, whether help is open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    for (const QKeySequence &keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    connect(ui->BContents, &QPushButton::clicked, this, &THelpViewer::BContentsClick);
    connect(ui->BBack, &QPushButton::clicked, this, &THelpViewer::BBackClick);
    connect(ui->BForward, &QPushButton::clicked, this, &THelpViewer::BForwardClick);
    connect(ui->HelpText, &QTextBrowser::backwardAvailable, ui->BBack, &QPushButton::setEnabled);
    connect(ui->HelpText, &QTextBrowser::forwardAvailable, ui->BForward, &QPushButton::setEnabled);
    connect(ui->HelpText, &QTextBrowser::sourceChanged, this, [this](const QUrl &url) {
        if (!not_found && KeepRoomBelow() && !url.fragment().isEmpty())
            ui->HelpText->scrollToAnchor(url.fragment());
    });
    ui->BBack->setEnabled(false);
    ui->BForward->setEnabled(false);
}

THelpViewer::~THelpViewer()
{
    delete ui;
}

QTextBrowser *THelpViewer::Browser() const
{
    return ui->HelpText;
}

void THelpViewer::OpenAt(const QString &path, const QString &anchor)
{
    current_anchor = anchor;
    QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        ShowNotFound(path);
        return;
    }
    QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    url.setFragment(anchor);
    QDateTime modified = file.lastModified();
    if (not_found || loaded_path != path || loaded_modified != modified) {
        // A new file, or one put back or changed: load it afresh, with a history of its own.
        not_found = false;
        loaded_path = path;
        loaded_modified = modified;
        ui->HelpText->clearHistory();
        ui->HelpText->setSource(url);
        ui->HelpText->reload(); // setSource alone keeps the page when only the file changed
        ui->HelpText->clearHistory();
        setWindowTitle(ui->HelpText->documentTitle().isEmpty() ? tr("Help")
                                                               : ui->HelpText->documentTitle());
    } else {
        ui->HelpText->setSource(url);
    }
    KeepRoomBelow();
    ui->HelpText->scrollToAnchor(anchor);
}

bool THelpViewer::KeepRoomBelow()
{
    // Room below the last topic, so that it too can be scrolled to the top. The browser drops
    // the frame format whenever it moves within its source, so this runs after every move.
    QTextFrame *root = ui->HelpText->document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    qreal room = qMax(ui->HelpText->viewport()->height(), MIN_ROOM_BELOW);
    if (format.bottomMargin() == room)
        return false;
    format.setBottomMargin(room);
    root->setFrameFormat(format);
    return true;
}

void THelpViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!not_found)
        KeepRoomBelow();
}

void THelpViewer::ShowNotFound(const QString &path)
{
    not_found = true;
    loaded_path.clear();
    ui->HelpText->clearHistory();
    setWindowTitle(tr("Help"));
    ui->HelpText->setPlainText(tr("Help file not found\n\nThe help file\n\n%1\n\ncould not be "
                                  "read. It belongs in the program's own folder; installing the "
                                  "program again puts it back.")
                                   .arg(path));
}

void THelpViewer::BContentsClick()
{
    if (!not_found)
        OpenAt(loaded_path, QStringLiteral("contents"));
}

void THelpViewer::BBackClick()
{
    ui->HelpText->backward();
}

void THelpViewer::BForwardClick()
{
    ui->HelpText->forward();
}
