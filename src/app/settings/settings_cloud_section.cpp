/*
 * Builds the cloud part of the settings dialog and keeps its widgets in step with the
 * SettingsCloudController it creates as its child. Keystrokes reach the controller as they are
 * typed; Return in a field, or focus moving from the four fields to another control of the window,
 * asks it to commit. The controller answers with two signals: changed redraws the state through
 * render, and fieldsReplaced rewrites the field texts through showFields. Its questions, snack
 * bars and clipboard writes come back through callbacks handed over in the constructor. The
 * widgets have to exist before any text or state is put into them, so build runs first.
 */
#include "app/settings/settings_cloud_section.h"

#include "app/app_localizations.h"
#include "app/settings/cloud_server_change_dialog.h"
#include "application/update/app_distribution.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/utils/logged_snack_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kCloudBarHeight = 6;
// The bar takes whole numbers, so the usage ratio is scaled to thousandths: 0.25 becomes 250 of
// 1000, which moves the bar in steps of a tenth of a percent.
constexpr int kCloudBarSteps = 1000;

// The colours are built at first use and live until the program ends, so the returned reference
// stays valid.
const QColor& cloudSectionRed() {
    static const QColor red(0xd3, 0x2f, 0x2f);
    return red;
}
const QColor& cloudSectionAmber() {
    static const QColor amber(0xf5, 0x9e, 0x0b);
    return amber;
}
const QColor& cloudSectionGreen() {
    static const QColor green(0x2e, 0x7d, 0x32);
    return green;
}

QLineEdit* makeCloudField(QWidget* parent, const char* name, bool obscured) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    if (obscured) {
        field->setEchoMode(QLineEdit::Password);
        // Asks input methods not to remember, suggest or capitalise what is typed here, since the
        // field holds a secret.
        field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    return field;
}

QLabel* makeCloudLine(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    // Lets the user select and copy the text of a status line, such as an error.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* makeCloudCaption(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Names a palette role instead of a fixed colour, so the caption follows the palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

QFrame* makeCloudCard(QWidget* parent, const char* name) {
    auto* card = new QFrame(parent);
    card->setObjectName(QLatin1String(name));
    card->setFrameShape(QFrame::StyledPanel);
    return card;
}

}  // namespace

SettingsCloudSection::SettingsCloudSection(SettingsCloudController::Environment environment, bool isDbRoute,
                                           std::function<void(const QUrl&)> openLink, QWidget* parent)
    : SettingsSection(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon), parent),
      m_openLink(std::move(openLink)) {
    setObjectName(QStringLiteral("settingsCloud"));
    // The controller's operations may still be waiting when this widget is destroyed. The guarded
    // pointer turns null then, and each callback that uses it checks it first.
    const QPointer<SettingsCloudSection> self(this);
    SettingsCloudController::Prompts prompts;
    // Captures of a coroutine lambda live in the lambda object and not in the coroutine's frame,
    // so self is read only before the wait. A section that is gone answers false, which counts as
    // not confirmed.
    prompts.confirmServerChange = [self](QString newUrl) -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_return co_await self->askServerChange(std::move(newUrl));
    };
    prompts.confirmUnlink = [self](QString cloudName, qint64 unsent) -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_return co_await self->askUnlink(std::move(cloudName), unsent);
    };
    prompts.notify = [self](QString text) {
        if (self) showLoggedSnackBar(self, SnackBar(std::move(text)));
    };
    prompts.copyText = [](QString text) { QGuiApplication::clipboard()->setText(text); };
    m_controller = new SettingsCloudController(std::move(environment), std::move(prompts), isDbRoute, this);
    // The order matters: retranslate and render write to widgets that build creates, and render
    // also reads the controller made just above.
    build();
    retranslate();
    render();
    connect(m_controller, &SettingsCloudController::changed, this, &SettingsCloudSection::render);
    connect(m_controller, &SettingsCloudController::fieldsReplaced, this, &SettingsCloudSection::showFields);
    // Only expanding starts new requests; collapsing the section does nothing here.
    connect(header(), &QAbstractButton::toggled, this, [this](bool on) {
        if (on) m_controller->expanded();
    });
    connect(qApp, &QApplication::focusChanged, this, &SettingsCloudSection::onFocusChanged);
    // Not awaited. The task runs at once up to its first wait and may emit signals on the way, so
    // the connections above have to be in place already.
    m_controller->loadCloudPrefs();
}

// The controller is still alive in this body: as a child it is deleted later, by the QObject base
// destructor.
SettingsCloudSection::~SettingsCloudSection() {
    // Checks still running after this must not show or store anything.
    m_controller->close();
}

// Runs once, from the constructor. Captions are left empty here for retranslate to fill in, and
// the order in which rows are added to the column is their order on screen.
void SettingsCloudSection::build() {
    QVBoxLayout* column = contentLayout();
    m_statusIcon = new QLabel;
    m_statusIcon->setObjectName(QStringLiteral("cloudStatusIcon"));
    addHeaderWidget(m_statusIcon);

    m_guide = new SettingsActionRow(style()->standardIcon(QStyle::SP_DialogHelpButton), this);
    m_guide->setObjectName(QStringLiteral("cloudGuide"));
    connect(m_guide, &SettingsActionRow::triggered, this, [this] {
        // The address is put together at the click, so it follows the UI language and the server
        // region of that moment. Without a link handler the click does nothing.
        if (m_openLink)
            m_openLink(appHelpUri(AppLocalizations::current().languageCode(), m_controller->helpRegion(), true));
    });
    column->addWidget(m_guide);

    m_urlLabel = new QLabel(this);
    m_url = makeCloudField(this, "cloudUrl", false);
    m_serverMenu = new QToolButton(this);
    m_serverMenu->setObjectName(QStringLiteral("cloudServerMenu"));
    m_serverMenu->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    m_serverMenu->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_serverMenu);
    menu->setObjectName(QStringLiteral("cloudServerMenuList"));
    for (const CloudApiPreset preset : {CloudApiPreset::eu, CloudApiPreset::ru, CloudApiPreset::custom}) {
        QAction* action = menu->addAction(QString());
        // The preset travels with the action as an integer, which the handler below turns back
        // into the enum to find its label and icon.
        action->setData(int(preset));
        connect(action, &QAction::triggered, this, [this, preset] { m_controller->selectCloudApiPreset(preset); });
    }
    // Labels and the check mark for the current preset are set each time just before the menu
    // opens. That is why retranslate and render leave the menu alone.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const QLocale locale(AppLocalizations::current().languageCode());
        for (QAction* action : menu->actions()) {
            const auto preset = CloudApiPreset(action->data().toInt());
            action->setText(CloudApiPresetX::label(preset, locale));
            action->setIcon(style()->standardIcon(preset == m_controller->cloudApiPreset() ? QStyle::SP_DialogApplyButton
                                                                                         : QStyle::SP_DriveNetIcon));
        }
    });
    m_serverMenu->setMenu(menu);
    auto* urlRow = new QHBoxLayout;
    urlRow->setSpacing(4);
    urlRow->addWidget(m_url, 1);
    urlRow->addWidget(m_serverMenu);
    m_presetLine = makeCloudCaption(this);
    m_presetLine->setObjectName(QStringLiteral("cloudPresetLine"));
    m_storedOn = makeCloudCaption(this);
    column->addWidget(m_urlLabel);
    column->addLayout(urlRow);
    column->addWidget(m_presetLine);
    column->addWidget(m_storedOn);

    m_apiKeyLabel = new QLabel(this);
    m_apiKey = makeCloudField(this, "cloudApiKey", true);
    column->addWidget(m_apiKeyLabel);
    column->addWidget(m_apiKey);
    auto* pingRow = new QHBoxLayout;
    m_pingBusy = makeSettingsBusyIndicator(this);
    m_ping = makeCloudLine(this, "cloudPingLine");
    pingRow->addWidget(m_pingBusy);
    pingRow->addWidget(m_ping, 1);
    column->addLayout(pingRow);

    m_emailLabel = new QLabel(this);
    m_email = makeCloudField(this, "cloudEmail", false);
    m_passLabel = new QLabel(this);
    m_pass = makeCloudField(this, "cloudPass", true);
    column->addWidget(m_emailLabel);
    column->addWidget(m_email);
    column->addWidget(m_passLabel);
    column->addWidget(m_pass);
    m_credentials = makeCloudLine(this, "cloudCredentialStoreLine");
    m_credentials->setVisible(false);
    column->addWidget(m_credentials);
    auto* accountRow = new QHBoxLayout;
    m_accountBusy = makeSettingsBusyIndicator(this);
    m_account = makeCloudLine(this, "cloudAccountLine");
    accountRow->addWidget(m_accountBusy);
    accountRow->addWidget(m_account, 1);
    column->addLayout(accountRow);

    m_refresh = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QString(), this);
    m_refresh->setObjectName(QStringLiteral("cloudRefresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_controller->refreshAccount(); });
    column->addWidget(m_refresh, 0, Qt::AlignLeft);

    m_unlink = new QPushButton(style()->standardIcon(QStyle::SP_DialogDiscardButton), QString(), this);
    m_unlink->setObjectName(QStringLiteral("cloudUnlink"));
    m_unlink->setProperty("buttonStyle", QStringLiteral("outlined"));
    m_unlink->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_unlink, &QPushButton::clicked, this, [this] { m_controller->unlinkCurrentDbFromCloud(); });
    column->addWidget(m_unlink);

    QFrame* storage = makeCloudCard(this, "cloudStorageCard");
    auto* storageColumn = new QVBoxLayout(storage);
    auto* storageRow = new QHBoxLayout;
    m_storageLine = makeCloudLine(storage, "cloudStorageLine");
    m_storageWarning = new QLabel(storage);
    m_storageWarning->setObjectName(QStringLiteral("cloudStorageWarning"));
    storageRow->addWidget(m_storageLine, 1);
    storageRow->addWidget(m_storageWarning);
    m_storageBar = new QProgressBar(storage);
    m_storageBar->setObjectName(QStringLiteral("cloudStorageBar"));
    m_storageBar->setRange(0, kCloudBarSteps);
    m_storageBar->setTextVisible(false);
    m_storageBar->setFixedHeight(kCloudBarHeight);
    storageColumn->addLayout(storageRow);
    storageColumn->addWidget(m_storageBar);
    column->addWidget(storage);

    QFrame* identity = makeCloudCard(this, "cloudIdentityCard");
    auto* identityColumn = new QVBoxLayout(identity);
    m_identityTitle = new QLabel(identity);
    // Starts from the label's own font so that only the weight changes, not the family or size.
    QFont bold = m_identityTitle->font();
    bold.setBold(true);
    m_identityTitle->setFont(bold);
    identityColumn->addWidget(m_identityTitle);
    // The loop variable is a reference to the array's pointer, so each new label is stored in
    // m_identity. render fills the slots 0 to 3 by index, so their number and order must match
    // there.
    for (QLabel*& line : m_identity) {
        line = makeCloudLine(identity, "cloudIdentityLine");
        identityColumn->addWidget(line);
    }
    m_diagnostics = new QPushButton(style()->standardIcon(QStyle::SP_MessageBoxWarning), QString(), identity);
    m_diagnostics->setObjectName(QStringLiteral("cloudDiagnostics"));
    m_diagnostics->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_diagnostics, &QPushButton::clicked, this, [this] { m_controller->copyCloudDiagnostics(); });
    identityColumn->addWidget(m_diagnostics);
    column->addWidget(identity);

    const QList<QLineEdit*> fields = {m_url, m_apiKey, m_email, m_pass};
    for (int i = 0; i < fields.size(); ++i) {
        QLineEdit* field = fields[i];
        // For the URL field (i = 0) the next one is the API key; for the password (i = 3) the
        // index 4 is past the end and next stays null.
        QLineEdit* next = i + 1 < fields.size() ? fields[i + 1] : nullptr;
        connect(field, &QLineEdit::returnPressed, this, [this, next] {
            // The first three move on to the next field; the password ends
            // the input. Both commit.
            if (next) next->setFocus(Qt::TabFocusReason);
            // Moving the focus within the group starts no commit in onFocusChanged, so this call
            // is needed for the first three fields as well as the last.
            m_controller->commitCloudFieldChanges();
        });
    }
    // textEdited fires only for the user's own edits. With textChanged, the setText calls in
    // showFields would come back to the controller as if they had been typed.
    connect(m_url, &QLineEdit::textEdited, m_controller, &SettingsCloudController::setUrlText);
    connect(m_apiKey, &QLineEdit::textEdited, m_controller, &SettingsCloudController::setApiKeyText);
    connect(m_email, &QLineEdit::textEdited, m_controller, &SettingsCloudController::setEmailText);
    connect(m_pass, &QLineEdit::textEdited, m_controller, &SettingsCloudController::setPassText);
}

// Sets the texts that depend on the language alone. Those that also depend on the controller's
// state are set in render, so a language change needs both.
void SettingsCloudSection::retranslate() {
    setTitle(QStringLiteral("Cloud"));
    setSubtitle(tr("Account connection"));
    m_guide->setTitle(tr("Read about Cloud capabilities in the User Guide"));
    m_urlLabel->setText(QStringLiteral("URL API"));
    m_serverMenu->setToolTip(tr("Select server"));
    m_storedOn->setText(tr("Data will be stored on the selected server."));
    m_apiKeyLabel->setText(tr("API key"));
    m_emailLabel->setText(QStringLiteral("Email"));
    m_passLabel->setText(tr("Password"));
    m_refresh->setText(tr("Refresh status"));
    m_unlink->setText(tr("Unlink current DB from cloud"));
    m_unlink->setToolTip(
        tr("Removes the link between the current local DB and cloud. Local DB data is preserved."));
    m_identityTitle->setText(tr("Local device identity"));
    m_diagnostics->setText(tr("Copy diagnostics"));
}

void SettingsCloudSection::showFields() {
    const CloudConnectionInputs& fields = m_controller->fields();
    const QList<QPair<QLineEdit*, QString>> pairs = {
        {m_url, fields.url}, {m_apiKey, fields.apiKey}, {m_email, fields.email}, {m_pass, fields.pass}};
    for (const auto& [field, text] : pairs)
        if (field->text() != text) field->setText(text);
}

// Redraws the whole state from the controller's getters and keeps nothing between calls, so it can
// run after any change. The four input fields are left out; showFields handles them.
void SettingsCloudSection::render() {
    const SettingsCloudController& c = *m_controller;
    const QLocale locale(AppLocalizations::current().languageCode());
    m_presetLine->setText(CloudApiPresetX::label(c.cloudApiPreset(), locale) + QStringLiteral(": ") +
                          CloudApiPresetX::storageLabel(c.cloudApiPreset(), locale));

    const bool ok = c.cloudAccountOk();
    m_statusIcon->setText(ok ? QStringLiteral("\u2601\u2713") : QStringLiteral("\u2601\u2715"));
    m_statusIcon->setStyleSheet(QStringLiteral("color: %1;").arg((ok ? cloudSectionGreen() : cloudSectionRed()).name()));
    // The same flag as the glyph and the colour, kept as a property; the three have to change
    // together.
    m_statusIcon->setProperty("cloudOk", ok);

    m_pingBusy->setVisible(c.cloudPingBusy());
    m_ping->setText(c.cloudPingStatus().value_or(QString()));
    // A line without a status is hidden rather than left blank, so it takes no room in the layout.
    m_ping->setVisible(c.cloudPingStatus().has_value());
    m_accountBusy->setVisible(c.cloudAccountBusy());
    m_account->setText(c.cloudAccountStatus().value_or(QString()));
    m_account->setVisible(c.cloudAccountStatus().has_value());
    m_credentials->setText(c.credentialStoreProblem().value_or(QString()));
    m_credentials->setVisible(c.credentialStoreProblem().has_value());
    m_credentials->setStyleSheet(QStringLiteral("color: %1;").arg(cloudSectionRed().name()));
    // Keeps the user from starting another refresh with this button while an account check is
    // running.
    m_refresh->setEnabled(!c.cloudAccountBusy());
    m_unlink->setVisible(c.unlinkVisible());

    m_storageLine->setText(c.formatStorageInfo());
    const bool warning = c.storageWarning();
    const bool exceeded = c.storageExceeded();
    m_storageWarning->setVisible(warning);
    m_storageWarning->setText(warning ? QStringLiteral("\u26A0") : QString());
    m_storageWarning->setStyleSheet(
        QStringLiteral("color: %1;").arg((exceeded ? cloudSectionRed() : cloudSectionAmber()).name()));
    m_storageWarning->setToolTip(c.storageWarningText());
    const std::optional<double> ratio = c.storageUsageRatio();
    m_storageBar->setVisible(ratio.has_value());
    // Rounds to the nearest step: a ratio of 0.4567 gives 456.7 and so 457. Without a ratio the
    // bar is hidden and its value is 0.
    m_storageBar->setValue(int(std::lround(ratio.value_or(0.0) * kCloudBarSteps)));
    // Exceeded is tested before the warning, so red wins when both are true; the normal fill is
    // the palette's highlight colour.
    const QColor fill = exceeded ? cloudSectionRed() : warning ? cloudSectionAmber() : palette().color(QPalette::Highlight);
    // The palette colours are written into the style sheet as text, so they are those of the
    // latest render. The radius of 3 is half the bar's height of 6, which gives round ends.
    m_storageBar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                               "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                    .arg(palette().color(QPalette::Mid).name(), fill.name()));
    m_storageBar->setProperty("fillColor", fill);

    // The identity lines stay visible without a value and show a fallback text instead; the
    // counter falls back to 0.
    m_identity[0]->setText(QStringLiteral("Server Device ID: ") + c.cloudServerDeviceId().value_or(tr("not issued")));
    m_identity[1]->setText(QStringLiteral("Install ID: ") + c.cloudInstallId().value_or(tr("not created")));
    m_identity[2]->setText(QStringLiteral("Cloud DB: ") + c.linkedCloudDbName().value_or(tr("not linked")));
    m_identity[3]->setText(tr("Local counter") + QStringLiteral(": ") + c.cloudLocalCounter().value_or(QStringLiteral("0")));
}

void SettingsCloudSection::changeEvent(QEvent* event) {
    SettingsSection::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        render();
    }
}

// A null widget counts as outside the group; focusChanged passes null when no widget had or gets
// the focus.
bool SettingsCloudSection::inFieldGroup(const QWidget* widget) const {
    return widget && (widget == m_url || widget == m_apiKey || widget == m_email || widget == m_pass);
}

void SettingsCloudSection::onFocusChanged(QWidget* old, QWidget* now) {
    // Only a move to another control of this window leaves the group: a
    // question dialog taking the focus is part of the commit already running.
    if (!inFieldGroup(old) || inFieldGroup(now)) return;
    // A null target means the focus went to no widget of this application, for example on a switch
    // to another program; the edits then wait for a later commit. Moving from the password to the
    // refresh button commits, moving to the email field does not.
    if (!now || now->window() != window()) return;
    m_controller->commitCloudFieldChanges();
}

// Opens the dialog without blocking and waits as a coroutine, so the event loop keeps running. The
// dialog belongs to the window and may be deleted during the wait, hence the guarded pointer.
// After the wait only local variables are used, because this section may be gone too.
QCoro::Task<bool> SettingsCloudSection::askServerChange(QString newUrl) {
    QPointer<CloudServerChangeDialog> dialog = new CloudServerChangeDialog(newUrl, window());
    dialog->open();
    const std::optional<int> result = co_await DialogFinished(dialog);
    if (dialog) dialog->deleteLater();
    // An empty result compares unequal to Accepted, so a dialog that ended without an answer
    // counts as a refusal.
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> SettingsCloudSection::askUnlink(QString cloudName, qint64 unsent) {
    // The sentences are joined from separately translated pieces that carry their own spaces,
    // which translations have to keep. With the name Work and 3 unsent changes the middle reads:
    // Cloud copy "Work" will not be deleted.
    const QString text = tr("The local DB will remain on this device and become local.") + QLatin1Char('\n') +
                         tr("Cloud copy ") + QLatin1Char('"') + cloudName + QLatin1Char('"') +
                         tr(" will not be deleted.") + QStringLiteral("\n\n") +
                         tr("Unconfirmed local changes: ") + QString::number(unsent) +
                         tr(". They will remain in the log after unlinking.");
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::NoIcon, tr("Unlink DB from cloud?"), text, QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("cloudUnlinkConfirm"));
    // As the only button with the reject role it also serves as the answer for Escape and for
    // closing the box.
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* unlink = box->addButton(tr("Unlink"), QMessageBox::AcceptRole);
    unlink->setObjectName(QStringLiteral("cloudUnlinkConfirmButton"));
    unlink->setProperty("buttonStyle", QStringLiteral("filled"));
    // Return confirms the unlink unless the focus is on another button.
    box->setDefaultButton(unlink);
    box->open();
    co_await DialogFinished(box);
    // Must come before the next line: if the window took the box with it, the unlink button is
    // deleted as well and its plain pointer no longer valid.
    if (!box) co_return false;
    // The clicked button is compared because the box's result code has no defined meaning for
    // buttons added with custom texts.
    const bool yes = box->clickedButton() == unlink;
    box->deleteLater();
    co_return yes;
}
