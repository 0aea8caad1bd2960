/*
 * Asks which CSV column fills which entity field and returns the choice as pairs of field name and
 * column number. preselect() guesses a column per field, the constructor builds one drop-down per
 * field from those guesses, and mapping() reads the drop-downs back. Guesses, drop-downs and
 * fields share one order, so a position in m_combos is also a position in m_meta.fields. ask()
 * creates the dialog and leaves running it to askCsvImportDialog().
 */
#include "presentation/widgets/csv_import/csv_mapping_dialog.h"

#include "presentation/widgets/csv_import/csv_import_texts.h"
#include "presentation/widgets/csv_import/csv_import_dialog_frame.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QStringListModel>
#include <QStyledItemDelegate>

namespace {

constexpr int kMappingWidth = 520;
constexpr int kItemHeight = 48;
constexpr int kHeightLimit = 640;

class TallItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Raises the height to kItemHeight but keeps a taller hint, so a large font is not
        // clipped.
        size.setHeight(std::max(size.height(), kItemHeight));
        return size;
    }
};

// Headers and field names must both pass through here to match: " Email " and "EMAIL" both become
// "email".
QString keyOf(const QString& text) { return text.trimmed().toLower(); }

}  // namespace

QList<int> CsvMappingDialog::preselect(const EntityMeta& meta, const QStringList& headers) {
    QHash<QString, int> byKey;
    // Of equal headers the later column wins.
    for (int i = 0; i < headers.size(); ++i) byKey.insert(keyOf(headers.at(i)), i);
    QList<int> out;
    for (const FieldMeta& field : meta.fields) {
        // The label is tried only when the name finds nothing, so a name match beats a label
        // match.
        int column = byKey.value(keyOf(field.name), -1);
        if (column < 0) column = byKey.value(keyOf(field.label), -1);
        out.append(column);
    }
    return out;
}

CsvMappingDialog::CsvMappingDialog(const EntityMeta& meta, const QStringList& headers, QWidget* parent)
    : QDialog(parent), m_meta(meta) {
    setObjectName(QStringLiteral("csvMappingDialog"));
    setWindowTitle(CsvImportTexts::mappingTitle());
    setModal(true);

    auto* list = new QWidget;
    auto* form = new QFormLayout(list);
    form->setContentsMargins(0, 0, 8, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    const QList<int> selected = preselect(meta, headers);
    // One list of the columns behind every drop-down: a wide header costs
    // its columns once, not once per field. Entry i + 1 is column i.
    QStringList entries{CsvImportTexts::noColumn()};
    entries.append(headers);
    auto* columns = new QStringListModel(entries, this);
    for (int f = 0; f < meta.fields.size(); ++f) {
        auto* combo = new QComboBox;
        combo->setItemDelegate(new TallItemDelegate(combo));
        // The shared model belongs to the dialog, so no drop-down deletes it. Setting a model also
        // selects its first entry, so the pre-selection has to come afterwards.
        combo->setModel(columns);
        // A guess of -1 becomes entry 0, the "no column" entry, and column 2 becomes entry 3.
        combo->setCurrentIndex(selected.at(f) + 1);
        // The width comes from the minimum length below instead of the longest header, so one long
        // header cannot stretch the form.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(12);
        const FieldMeta& field = meta.fields.at(f);
        auto* label = new QLabel(field.label.isEmpty() ? field.name : field.label);
        label->setWordWrap(true);
        form->addRow(label, combo);
        m_combos.append(combo);
    }
    m_cancel = new QPushButton(CsvImportTexts::cancel());
    m_import = new QPushButton(CsvImportTexts::importCsv());
    m_import->setObjectName(QStringLiteral("csvMappingImport"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_import, &QPushButton::clicked, this, [this] {
        // Stored before accept(), whose signals may make a listener read answer(). With no column
        // chosen the answer is an empty mapping, which still differs from the missing answer after
        // Cancel.
        m_answer = mapping();
        accept();
    });
    layOutCsvImportDialog(this, list, {m_cancel, m_import}, kMappingWidth, kHeightLimit);
}

CsvImportMapping CsvMappingDialog::mapping() const {
    CsvImportMapping out;
    for (int f = 0; f < m_combos.size(); ++f) {
        // Undoes the shift by one: entry 0 gives -1 and the field is left out, entry 3 gives
        // column 2.
        const int column = m_combos.at(f)->currentIndex() - 1;
        if (column >= 0) out.append({m_meta.fields.at(f).name, column});
    }
    return out;
}

QCoro::Task<std::optional<CsvImportMapping>> CsvMappingDialog::ask(QWidget* parent, const EntityMeta& meta,
                                                                   const QStringList& headers) {
    return askCsvImportDialog(new CsvMappingDialog(meta, headers, parent));
}
