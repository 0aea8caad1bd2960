/*
 * Asks which format to export and hands the choice back through a coroutine. Either export button
 * goes through choose(), which stores the mode and accepts; Cancel only rejects and so leaves the
 * answer empty. An event filter watches the body and the widget around it, and turns the button
 * row into a column when the labels do not fit. ask() owns the whole life of the dialog it opens.
 */
#include "presentation/features/data_export/data_export_format_dialog.h"

#include "presentation/features/data_export/data_export_texts.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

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
    // The Part's order, right-aligned: Cancel, "Current table" and the
    // emphasised "All tables (ZIP)".
    auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    m_buttons = buttons;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(DataExportTexts::cancel());
    m_cancel->setProperty("buttonStyle", QStringLiteral("text"));
    m_currentTable = new QPushButton(DataExportTexts::currentTable());
    m_currentTable->setProperty("buttonStyle", QStringLiteral("outlined"));
    m_allTables = new QPushButton(DataExportTexts::allTablesZip());
    m_allTables->setProperty("buttonStyle", QStringLiteral("filled"));
    m_allTables->setDefault(true);
    for (QPushButton* button : {m_cancel, m_currentTable, m_allTables}) {
        // Never narrower than the label: the Russian texts are long.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_currentTable, &QPushButton::clicked, this, [this] { choose(Mode::currentTable); });
    connect(m_allTables, &QPushButton::clicked, this, [this] { choose(Mode::allTablesZip); });
    layout->addSpacing(16);
    layout->addLayout(buttons);
    // m_buttons must be set before this, since the filter reads it on every event it receives.
    body->installEventFilter(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(kPreferredWidth, std::nullopt, body, this));
    // The body gets its surrounding widget only when AdaptiveDialogContent takes it over, so this
    // second filter has to be installed after that.
    if (QWidget* view = body->parentWidget()) view->installEventFilter(this);
}

bool DataExportFormatDialog::eventFilter(QObject* watched, QEvent* event) {
    QWidget* body = m_buttons->parentWidget();
    // The body, or the view it scrolls in (which may be narrower than a body
    // that still holds the buttons in a row).
    if (event->type() == QEvent::Resize && body && (watched == body || watched == body->parentWidget())) {
        // One row when the three labels fit, else a column with the
        // emphasised choice on top.
        int row = 2 * m_buttons->spacing();
        for (const QPushButton* button : {m_cancel, m_currentTable, m_allTables}) row += button->sizeHint().width();
        int available = body->contentsRect().width();
        if (QWidget* view = body->parentWidget()) available = std::min(available, view->width());
        // BottomToTop reverses the order of adding, so the last button added, the filled one, ends
        // up on top and Cancel below.
        const auto direction = row <= available ? QBoxLayout::LeftToRight : QBoxLayout::BottomToTop;
        // Setting the direction invalidates the layout, so it is done only on a real change and
        // not on every resize.
        if (m_buttons->direction() != direction) m_buttons->setDirection(direction);
    }
    return QDialog::eventFilter(watched, event);
}

void DataExportFormatDialog::choose(Mode mode) {
    // Stored before accept(), as the waiting ask() reads it once the dialog has finished.
    m_answer = mode;
    accept();
}

QCoro::Task<std::optional<DataExportFormatDialog::Mode>> DataExportFormatDialog::ask(QWidget* parent) {
    auto* dialog = new DataExportFormatDialog(parent);
    const QPointer<DataExportFormatDialog> watched(dialog);
    dialog->open();
    const std::optional<int> closed = co_await DialogFinished(dialog);
    // A wait without a result and a dialog deleted meanwhile both count as cancelled.
    if (!closed || !watched) co_return std::nullopt;
    const std::optional<Mode> answer = watched->answer();
    watched->deleteLater();
    co_return answer;
}
