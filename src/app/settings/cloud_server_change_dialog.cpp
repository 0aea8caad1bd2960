/*
 * Builds the modal question shown before the cloud server changes, together with the guide that
 * explains how to move the data by hand. The constructor lays out the warning, the new address,
 * the confirmation row and the guide link, hands them to the frame and then wires the buttons. The
 * check box alone drives the accept button, so the answer reaches the caller as the ordinary
 * dialog result. The guide opens as a separate message box over this dialog and changes neither
 * the tick nor the result.
 */
#include "app/settings/cloud_server_change_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

CloudServerChangeDialog::CloudServerChangeDialog(const QString& newUrl, QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("cloudServerChangeDialog"));
    setModal(true);
    setTitle(tr("Change cloud server?"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* text = new QLabel(tr("Changing the server does not migrate cloud data automatically.") +
                                QStringLiteral("\n\n") +
                                tr("Accounts and cloud databases on the RU and EU servers are independent of each "
                                   "other. If data has already been uploaded to cloud, first complete full sync, "
                                   "then switch the server/API on every device and upload the database to cloud "
                                   "again."),
                            body);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* address = new QLabel(tr("New API: ") + newUrl, body);
    address->setObjectName(QStringLiteral("cloudServerChangeAddress"));
    address->setWordWrap(true);
    QFont small = address->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    address->setFont(small);
    column->addWidget(address);
    // The box and its sentence apart, so that the sentence wraps.
    m_understood = new QCheckBox(body);
    m_understood->setObjectName(QStringLiteral("cloudServerChangeUnderstood"));
    auto* understood = new QLabel(
        tr("I understand that data is not migrated automatically and I am ready to change the server."), body);
    understood->setWordWrap(true);
    // The box has no text of its own, so without this name a screen reader would have nothing to
    // read for it. It is taken from the label, which keeps the two the same in every language.
    m_understood->setAccessibleName(understood->text());
    auto* row = new QHBoxLayout;
    row->addWidget(m_understood, 0, Qt::AlignTop);
    row->addWidget(understood, 1);
    column->addLayout(row);
    m_guide = new QPushButton(tr("Open guide"), body);
    m_guide->setObjectName(QStringLiteral("cloudServerChangeGuide"));
    m_guide->setProperty("buttonStyle", QStringLiteral("text"));
    // Push buttons inside a QDialog are auto-default, so Enter could press this one; switched off,
    // Enter does not open the guide by accident.
    m_guide->setAutoDefault(false);
    column->addWidget(m_guide, 0, Qt::AlignLeft);
    column->addStretch();
    setBody(body, 460, 360);

    connect(m_guide, &QPushButton::clicked, this, [this] { openGuide(); });
    addCancelButton(tr("Cancel"));
    m_change = addAcceptButton(tr("Change server"), QStringLiteral("cloudServerChangeConfirm"));
    // toggled fires only when the tick changes, so the connection below does not set the starting
    // state. The button has to be disabled here to match the unticked box.
    m_change->setEnabled(false);
    connect(m_understood, &QCheckBox::toggled, m_change, &QPushButton::setEnabled);
    connect(m_change, &QPushButton::clicked, this, &QDialog::accept);
}

// Each call creates a new box. It belongs to this dialog, so it goes away with it at the latest.
QDialog* CloudServerChangeDialog::openGuide() {
    const QStringList steps = {
        tr("1. Complete full sync on every device in the old region."),
        tr("2. Make sure there are no unsynced changes."),
        tr("3. Select the new server/API on every device."),
        tr("4. Upload the required databases to the new region from the main device."),
        tr("5. Download the databases from the new region on the remaining devices."),
    };
    auto* guide = new QMessageBox(QMessageBox::NoIcon, tr("Migration instructions"), steps.join(QLatin1Char('\n')),
                                  QMessageBox::NoButton, this);
    guide->setObjectName(QStringLiteral("cloudMigrationGuide"));
    guide->addButton(tr("Got it"), QMessageBox::AcceptRole);
    // The box deletes itself once it is closed, so the returned pointer must not be kept beyond
    // that; a caller that needs it longer should hold a QPointer.
    guide->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so the caller gets the box while it is still on
    // screen.
    guide->open();
    return guide;
}
