/*
 * Edits a relation through a state object that the widgets write into and that `create` asks for a
 * result. Both table combos and the direction store their choice in the state and then call
 * `refresh`, which shows one of two field groups and refills the display-field list from the
 * current parent table. The line edits write straight to the state without a refresh. The table
 * combos get their items and starting indexes before the signals are connected, so building the
 * dialog does not write back to the state.
 */
#include "presentation/features/builder/relation_dialog.h"

#include "presentation/features/builder/builder_dialog_fields.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using builder::RelationDirection;

namespace {

QComboBox* addCombo(QVBoxLayout* column, QWidget* parent, const QString& caption, const QString& objectName) {
    auto* label = new QLabel(caption, parent);
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    label->setBuddy(combo);
    column->addWidget(label);
    column->addWidget(combo);
    return combo;
}

// An index of -1 means no selection and gives nullopt, so the state receives "no table" rather
// than an empty key.
std::optional<QString> comboKey(const QComboBox* combo) {
    if (combo->currentIndex() < 0) return std::nullopt;
    return combo->currentData().toString();
}

}  // namespace

RelationDialog::RelationDialog(const QList<builder::EntityRow>& entities,
                               const QHash<QString, QList<builder::FieldRow>>& fieldsByEntity, QWidget* parent)
    : DialogFrame(parent), m_state(entities, fieldsByEntity) {
    setObjectName(QStringLiteral("relationDialog"));
    setTitle(tr("New relation"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_tableA = addCombo(column, body, tr("Table A"), QStringLiteral("relationTableA"));
    m_tableB = addCombo(column, body, tr("Table B"), QStringLiteral("relationTableB"));
    for (const builder::EntityRow& e : entities) {
        // The title is shown and the entity key travels as item data, which both findData and
        // `comboKey` rely on.
        m_tableA->addItem(e.title, e.entityKey);
        m_tableB->addItem(e.title, e.entityKey);
    }
    // Adding the first item makes it current, so an unset table needs an explicit -1 to show no
    // selection.
    m_tableA->setCurrentIndex(m_state.tableA ? m_tableA->findData(*m_state.tableA) : -1);
    m_tableB->setCurrentIndex(m_state.tableB ? m_tableB->findData(*m_state.tableB) : -1);
    m_direction = addCombo(column, body, tr("Direction"), QStringLiteral("relationDirection"));
    m_direction->addItem(tr("A → B (one to many)"), int(RelationDirection::aToB));
    m_direction->addItem(tr("B → A (one to many)"), int(RelationDirection::bToA));
    m_direction->addItem(tr("A ↔ B (one to one)"), int(RelationDirection::oneToOne));

    m_manyBox = new QWidget(body);
    auto* many = new QVBoxLayout(m_manyBox);
    many->setContentsMargins(0, 0, 0, 0);
    m_collectionName = addLabelledField(many, m_manyBox, tr("Collection name"));
    m_collectionName->setObjectName(QStringLiteral("relationCollectionName"));
    m_childKey = addLabelledField(many, m_manyBox, tr("Relation field (FK) in child"));
    m_childKey->setObjectName(QStringLiteral("relationChildKey"));
    m_labelField = addCombo(many, m_manyBox, tr("Display field"), QStringLiteral("relationLabelField"));
    column->addWidget(m_manyBox);

    m_oneBox = new QWidget(body);
    auto* one = new QVBoxLayout(m_oneBox);
    one->setContentsMargins(0, 0, 0, 0);
    m_keyA = addLabelledField(one, m_oneBox, tr("FK in table A"));
    m_keyA->setObjectName(QStringLiteral("relationKeyA"));
    m_keyB = addLabelledField(one, m_oneBox, tr("FK in table B"));
    m_keyB->setObjectName(QStringLiteral("relationKeyB"));
    column->addWidget(m_oneBox);
    setBody(body, 520);

    connect(m_tableA, &QComboBox::currentIndexChanged, this, [this] {
        m_state.setTableA(comboKey(m_tableA));
        refresh();
    });
    connect(m_tableB, &QComboBox::currentIndexChanged, this, [this] {
        m_state.setTableB(comboKey(m_tableB));
        refresh();
    });
    connect(m_direction, &QComboBox::currentIndexChanged, this, [this] {
        // The direction was stored as an int in the item data and is cast back here, so the
        // mapping does not depend on the order of the entries.
        m_state.setDirection(RelationDirection(m_direction->currentData().toInt()));
        refresh();
    });
    // `activated` reports user choices only, so refilling the list in `refresh` does not overwrite
    // the stored field.
    connect(m_labelField, &QComboBox::activated, this,
            [this] { m_state.labelField = m_labelField->currentData().toString(); });
    // One text behind both captions of the first foreign key.
    connect(m_childKey, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.firstForeignKey = text;
        // setText does not emit `textEdited`, so copying the text to the twin field cannot bounce
        // back here.
        m_keyA->setText(text);
    });
    connect(m_keyA, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.firstForeignKey = text;
        m_childKey->setText(text);
    });
    connect(m_keyB, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.secondForeignKey = text; });
    connect(m_collectionName, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_state.collectionName = text; });
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Create"), QStringLiteral("createButton")), &QPushButton::clicked, this,
            &RelationDialog::create);
    refresh();
}

void RelationDialog::refresh() {
    const bool oneToOne = m_state.direction == RelationDirection::oneToOne;
    m_manyBox->setVisible(!oneToOne);
    m_oneBox->setVisible(oneToOne);
    // Clearing and refilling would emit index changes; they are held back until this function
    // returns.
    const QSignalBlocker blocker(m_labelField);
    m_labelField->clear();
    // Added even when no parent table is known, so index 0 below exists in every case.
    m_labelField->addItem(tr("ID"), QStringLiteral("id"));
    if (const std::optional<QString> parent = m_state.parentKey())
        for (const builder::FieldRow& f : m_state.fieldsOf(*parent)) m_labelField->addItem(f.label, f.name);
    // A stored field that the current parent lacks gives -1 from findData, which max raises to 0,
    // so the combo shows "ID".
    m_labelField->setCurrentIndex(m_state.labelField ? std::max(0, m_labelField->findData(*m_state.labelField)) : 0);
    // The two groups differ in height, so the dialog is fitted again after the switch.
    adjustSize();
}

void RelationDialog::create() {
    // The state decides whether the input is complete; without a result the dialog stays open and
    // keeps what was entered.
    m_result = m_state.result();
    if (m_result) accept();
}
