/*
 * Lists a calendar view's sources as two-line rows and ends with accept as soon as one is clicked.
 * The sources are copied into m_sources, so the dialog does not depend on the view after
 * construction; the registry is read only while the rows are made. A row's index is its index in
 * m_sources, so the list must not be sorted or filtered on its own.
 */
#include "presentation/features/entity_browser/record_source_dialog.h"

#include "presentation/features/entity_browser/entity_browser_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

RecordSourceDialog::RecordSourceDialog(const CalendarViewMeta& view, const MetaRegistry& registry, QWidget* parent)
    : QDialog(parent), m_sources(view.sources) {
    setObjectName(QStringLiteral("recordSourceDialog"));
    setWindowTitle(EntityBrowserTexts::recordSource());
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(EntityBrowserTexts::recordSource(), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    column->addWidget(title);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("recordSourceList"));
    m_list->setWordWrap(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int lineHeight = fontMetrics().lineSpacing();
    for (const CalendarSourceMeta& source : m_sources) {
        auto* item = new QListWidgetItem(rowText(source, registry), m_list);
        // Two text lines plus 16 pixels of padding; the minimum height below uses the same sum and
        // has to change with it.
        item->setSizeHint(QSize(0, 2 * lineHeight + 16));
    }
    // Room for at most five rows, the rest scroll. With a line height of 16 a row takes 48, so two
    // sources give 100 and seven give 244.
    m_list->setMinimumHeight(std::min<int>(int(m_sources.size()), 5) * (2 * lineHeight + 16) + 4);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = m_list->row(item);
        if (row < 0 || row >= m_sources.size()) return;
        // Stored before accept(), so that code reacting to the dialog's end already finds the
        // choice.
        m_chosen = m_sources.at(row);
        accept();
    });
    column->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(EntityBrowserTexts::cancel(), this);
    m_cancel->setObjectName(QStringLiteral("recordSourceCancel"));
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedWidth(kWidth);
}

QString RecordSourceDialog::rowText(const CalendarSourceMeta& source, const MetaRegistry& registry) {
    const auto table = registry.constFind(source.entityKey);
    // An unknown table still gets a readable row, headed by its key.
    const QString title = table != registry.constEnd() ? table->title : source.entityKey;
    return title + QLatin1Char('\n') + EntityBrowserTexts::sourceStart() + QStringLiteral(": ") + source.startField;
}
