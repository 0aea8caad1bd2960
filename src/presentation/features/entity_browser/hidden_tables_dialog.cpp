/*
 * Fills a check list from the meta registry and mirrors each tick into m_working, the set that
 * starts as the one passed in by the caller. Save and Cancel only end the dialog with accept or
 * reject; neither touches the set. After Cancel, working() therefore still holds the changed
 * ticks, so a caller has to look at the dialog's result before using it.
 */
#include "presentation/features/entity_browser/hidden_tables_dialog.h"

#include "presentation/features/entity_browser/entity_browser_layout.h"
#include "presentation/features/entity_browser/entity_browser_texts.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

HiddenTablesDialog::HiddenTablesDialog(const MetaRegistry& registry, QSet<QString> hidden, QWidget* parent)
    : QDialog(parent), m_working(std::move(hidden)) {
    setObjectName(QStringLiteral("hiddenTablesDialog"));
    setWindowTitle(EntityBrowserTexts::hiddenTables());

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(EntityBrowserTexts::hiddenTables());
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    column->addWidget(title);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("hiddenTablesList"));
    for (const QString& key : EntityBrowserLayout::dialogKeys(registry)) {
        // dialogKeys has to return keys that the registry holds, because the iterator is used
        // unchecked.
        auto* item = new QListWidgetItem(registry.find(key)->title, m_list);
        item->setData(Qt::UserRole, key);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setSizeHint(QSize(0, 32));
        item->setCheckState(m_working.contains(key) ? Qt::Checked : Qt::Unchecked);
    }
    // Has to come after the filling loop. setData and setCheckState emit itemChanged too, and at
    // setData a row still counts as unchecked, so an earlier connection would remove the key from
    // m_working before contains() reads it, and a hidden table would show unticked.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const QString key = item->data(Qt::UserRole).toString();
        if (item->checkState() == Qt::Checked) {
            m_working.insert(key);
        } else {
            m_working.remove(key);
        }
    });
    column->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(EntityBrowserTexts::cancel());
    m_save = new QPushButton(EntityBrowserTexts::save());
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);

    auto* frame = new AdaptiveDialogContent(kWidth, kHeightLimit, body);
    auto* root = new QVBoxLayout(this);
    root->addWidget(frame);
    resize(kWidth, kHeightLimit);
}
