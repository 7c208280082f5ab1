// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/certificate_dialog.h"

#include <QCoreApplication>

#include "ui_TFCert.h"

#include <QApplication>
#include <QFontDatabase>

#include "jobs/job_control.h"
#include "net/tls.h"

namespace {

// Asks the user whether to trust a server certificate that failed verification, and returns the
// answer as 1 or 0. The entry point builds a modal dialog, whose constructor fills the labels from
// the certificate once, with the problem code turned into a sentence and the fingerprint grouped
// for reading aloud or comparing. The buttons only end the dialog with accept or reject; nothing
// is stored here, so remembering a trusted certificate is left to the caller.
QString problem_text(const char *host, int problem)
{
    const QString name = QString::fromLatin1(host);
    switch (problem) {
    case NET_CERT_UNTRUSTED:
        return QCoreApplication::translate(
                   "TFCert", "The certificate of %1 was not issued by an authority this computer "
                             "trusts (unknown issuer, or self-signed).")
            .arg(name);
    case NET_CERT_EXPIRED:
        return QCoreApplication::translate("TFCert",
                                           "The certificate of %1 has expired or is not yet valid.")
            .arg(name);
    case NET_CERT_NAME_MISMATCH:
        return QCoreApplication::translate(
                   "TFCert", "The certificate was issued for another server, not for %1.")
            .arg(name);
    case NET_CERT_CHANGED:
        return QCoreApplication::translate(
                   "TFCert", "The certificate of %1 has changed since you trusted it. This can "
                             "mean that someone is intercepting the connection.")
            .arg(name);
    default:
        return QCoreApplication::translate("TFCert", "The certificate of %1 could not be verified.")
            .arg(name);
    }
}

} // namespace

// Puts a line break in place of the colon where i reaches half the digits. The 64 digits of a
// SHA-256 value give two lines of 16 pairs, and "0a1b2c3d" becomes "0A:1B" above "2C:3D". With an
// odd number of pairs the half is never reached, so "abcdef" stays on one line as "AB:CD:EF".
QString FingerprintText(const char *fingerprint)
{
    const QString hex = QString::fromLatin1(fingerprint).toUpper();
    QString text;
    // The bound i + 1 drops a lone last digit, and an empty fingerprint gives an empty text.
    for (int i = 0; i + 1 < hex.size(); i += 2) {
        if (i > 0)
            text += i == hex.size() / 2 ? QChar('\n') : QChar(':');
        text += hex.mid(i, 2);
    }
    return text;
}

// Reads host and certificate only while it runs and copies their texts into the labels, so neither
// has to outlive the constructor.
TTFCert::TTFCert(QWidget *parent, const char *host, const NetCertificate *certificate)
    : QDialog(parent), ui(new Ui::TFCert)
{
    // Creates the widgets, so it must come before any use of a ui member.
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (certificate->problem == NET_CERT_CHANGED)
        setWindowTitle(QCoreApplication::translate("TFCert", "Certificate Changed"));
    ui->LabelProblem->setText(problem_text(host, certificate->problem));
    ui->LabelReason->setText(QCoreApplication::translate("TFCert", "Reason: %1")
                                 .arg(QString::fromUtf8(certificate->reason)));
    // The names are decoded as UTF-8 because they can hold letters outside ASCII, unlike the dates
    // and the fingerprint.
    ui->LabelSubject->setText(QString::fromUtf8(certificate->subject));
    ui->LabelIssuer->setText(QString::fromUtf8(certificate->issuer));
    ui->LabelValidity->setText(QCoreApplication::translate("TFCert", "from %1 to %2")
                                   .arg(QString::fromLatin1(certificate->not_before),
                                        QString::fromLatin1(certificate->not_after)));
    // The fixed face at the size of the dialog's own font, whatever the user chose.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font().pointSizeF());
    ui->LabelFingerprint->setFont(fixed);
    ui->LabelFingerprint->setText(FingerprintText(certificate->fingerprint));
    // A certificate without a fingerprint cannot be recognised again: nothing to trust.
    ui->ButtonTrust->setEnabled(certificate->fingerprint[0] != '\0');
    connect(ui->ButtonTrust, &QPushButton::clicked, this, &TTFCert::ButtonTrustClick);
    connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Opens at the size its texts ask for; the form's own size may be smaller in a larger font.
    resize(size().expandedTo(sizeHint()));
}

TTFCert::~TTFCert()
{
    // Frees only the struct of pointers, which has no Qt parent; the widgets themselves are
    // children of the dialog and go with it.
    delete ui;
}

void TTFCert::ButtonTrustClick()
{
    // Makes exec return Accepted, which certificate_dialog_ask turns into 1.
    accept();
}

int certificate_dialog_ask(const char *host, const NetCertificate *certificate)
{
    // Widgets need a QApplication. In a program with only a QCoreApplication, or with none, nobody
    // can be asked, and the certificate counts as not trusted.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return 0;
    // exec blocks in its own event loop until the user answers. With no active window the parent
    // is null and the dialog stands alone.
    TTFCert dialog(QApplication::activeWindow(), host, certificate);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}
