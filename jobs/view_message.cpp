#include "jobs/view_message.h"

#include "ui_FViewMsg.h"

#include <QKeyEvent>

TFViewMsg::TFViewMsg(QWidget *parent) : QDialog(parent), ui(new Ui::FViewMsg)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui->MMsg->installEventFilter(this);
    connect(ui->Button1, &QPushButton::clicked, this, &TFViewMsg::Button1Click);
}

TFViewMsg::~TFViewMsg()
{
    delete ui;
}

bool TFViewMsg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->MMsg && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        MMsgKeyDown(key);
        // Enter and Escape end here: the dialog's own handling (default button, Escape's
        // reject) never sees them, so the memo's handler alone decides what they do.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFViewMsg::MMsgKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
        close();
}

void TFViewMsg::Button1Click()
{
    done(QDialog::Accepted);
}

void show_message_text(TFViewMsg *dialog, const char *text)
{
    QPlainTextEdit *memo = dialog->ui->MMsg;
    memo->clear();
    if (text) {
        // Each byte is one character; the memo's lines are the text's lines, so one line
        // break at the very end starts no empty line of its own.
        QString lines = QString::fromLatin1(text);
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (lines.endsWith(QLatin1Char('\n')))
            lines.chop(1);
        memo->setPlainText(lines);
    }
    dialog->exec();
}
