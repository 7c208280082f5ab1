#include "app/TAboutB1.h"

#include <QKeyEvent>

#include "win/help.h"

TAboutB1::TAboutB1(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
    // Modal to the main window only, so that the help it opens takes input meanwhile.
    setWindowModality(Qt::WindowModal);
    setFixedSize(size());
    connect(ui.OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutB1::~TAboutB1() = default;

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
