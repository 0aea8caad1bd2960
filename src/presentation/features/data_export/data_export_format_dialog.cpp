#include "presentation/features/data_export/data_export_format_dialog.h"

#include "presentation/features/data_export/data_export_texts.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QCoro/QCoroSignal>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPreferredWidth = 420;

}  // namespace

DataExportFormatDialog::DataExportFormatDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dataExportFormatDialog"));
    setWindowTitle(DataExportTexts::dialogTitle());
    setModal(true);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(DataExportTexts::chooseFormat());
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox;
    m_cancel = buttons->addButton(DataExportTexts::cancel(), QDialogButtonBox::RejectRole);
    m_currentTable = buttons->addButton(DataExportTexts::currentTable(), QDialogButtonBox::ActionRole);
    m_allTables = buttons->addButton(DataExportTexts::allTablesZip(), QDialogButtonBox::AcceptRole);
    m_allTables->setDefault(true);
    QFont emphasised = m_allTables->font();
    emphasised.setBold(true);
    m_allTables->setFont(emphasised);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_currentTable, &QPushButton::clicked, this, [this] { choose(Mode::currentTable); });
    connect(m_allTables, &QPushButton::clicked, this, [this] { choose(Mode::allTablesZip); });
    layout->addWidget(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(new AdaptiveDialogContent(kPreferredWidth, std::nullopt, body, this));
}

void DataExportFormatDialog::choose(Mode mode) {
    m_answer = mode;
    accept();
}

QCoro::Task<std::optional<DataExportFormatDialog::Mode>> DataExportFormatDialog::ask(QWidget* parent) {
    auto* dialog = new DataExportFormatDialog(parent);
    const QPointer<DataExportFormatDialog> watched(dialog);
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    if (!watched) co_return std::nullopt;
    const std::optional<Mode> answer = watched->answer();
    watched->deleteLater();
    co_return answer;
}
