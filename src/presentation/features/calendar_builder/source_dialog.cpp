/*
 * Edits one calendar source through a CalendarSourceForm, which holds the values while the widgets
 * mirror them. Handlers write a pick to the form, and several then call refresh(), which reloads
 * the widgets from it. A new table first runs rebuildCard(), because the card pickers offer that
 * table's fields. The pickers share one label list, so a change in one is pushed to all of them.
 * Save accepts only while canSave() holds, and ask() then returns the form's draft.
 */
#include "presentation/features/calendar_builder/source_dialog.h"

#include "presentation/features/calendar_builder/card_field_selector.h"
#include "presentation/utils/modal_run.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QLabel* sourceHeading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    label->setFont(font);
    return label;
}

std::optional<QString> chosenName(const QComboBox* combo) {
    const QVariant data = combo->currentData();
    // No current entry and an entry without data both mean "no field"; the empty entry that
    // fillFields() adds is of the second kind.
    if (combo->currentIndex() < 0 || !data.isValid() || data.isNull()) return std::nullopt;
    return data.toString();
}

// Which list of the card a picker edits.
QStringList CalendarCardSettings::*const kCardLists[] = {
    &CalendarCardSettings::titleFields, &CalendarCardSettings::subtitleFields, &CalendarCardSettings::compactFields,
    &CalendarCardSettings::badgeFields};

}  // namespace

SourceDialog::SourceDialog(const MetaRegistry& registry, const std::optional<CalendarSourceMeta>& source,
                           QWidget* parent)
    : CalendarDialogFrame(source ? tr("Source") : tr("New source"), parent), m_form(registry, source) {
    setObjectName(QStringLiteral("calendarSourceDialog"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    m_table = addChoice(column, "sourceTable", tr("Table"));
    // The title is only shown; the entity key in the data is what the form gets and what refresh()
    // looks up.
    for (const EntityMeta& table : m_form.tablesByTitle()) m_table->addItem(table.title, table.entityKey);
    connect(m_table, &QComboBox::activated, this, [this] {
        m_form.setEntityKey(m_table->currentData().toString());
        // The new pickers start with empty lists, so refresh() has to follow to give them the
        // card's lists.
        rebuildCard();
        refresh();
    });

    auto* modes = new QHBoxLayout;
    modes->setSpacing(0);
    // The group is exclusive by default: checking one button unchecks the other, and a click on
    // the checked one leaves it checked.
    auto* group = new QButtonGroup(body);
    m_standAlone = new QPushButton(tr("Stand alone"), body);
    m_standAlone->setObjectName(QStringLiteral("sourceStandAlone"));
    m_timeline = new QPushButton(tr("Timeline"), body);
    m_timeline->setObjectName(QStringLiteral("sourceTimeline"));
    for (QPushButton* button : {m_standAlone, m_timeline}) {
        button->setCheckable(true);
        button->setAutoDefault(false);
        group->addButton(button);
        modes->addWidget(button, 1);
    }
    connect(m_standAlone, &QPushButton::clicked, this, [this] {
        // "Stand alone" is the form's date-only state; refresh() then disables the duration and
        // end fields.
        m_form.setDateOnly(true);
        refresh();
    });
    connect(m_timeline, &QPushButton::clicked, this, [this] {
        m_form.setDateOnly(false);
        refresh();
    });
    column->addSpacing(6);
    column->addLayout(modes);
    column->addSpacing(8);

    m_duration = addChoice(column, "sourceDuration", tr("Duration field"));
    connect(m_duration, &QComboBox::activated, this, [this] { m_form.setDurationField(chosenName(m_duration)); });
    m_success = addChoice(column, "sourceSuccess", tr("Success field"));
    connect(m_success, &QComboBox::activated, this, [this] { m_form.setStatusField(chosenName(m_success)); });
    m_dayFlag = addChoice(column, "sourceDayFlag", tr("Day-event flag"));
    connect(m_dayFlag, &QComboBox::activated, this, [this] { m_form.setAllDayFlagField(chosenName(m_dayFlag)); });
    m_start = addChoice(column, "sourceStart", tr("Start field"));
    connect(m_start, &QComboBox::activated, this, [this] {
        m_form.setStartField(chosenName(m_start));
        refresh();
    });
    m_end = addChoice(column, "sourceEnd", tr("End field"));
    connect(m_end, &QComboBox::activated, this, [this] { m_form.setEndField(chosenName(m_end)); });
    m_title = addChoice(column, "sourceTitle", tr("Title field"));
    connect(m_title, &QComboBox::activated, this, [this] {
        m_form.setTitleField(chosenName(m_title));
        refresh();
    });

    column->addSpacing(10);
    column->addWidget(sourceHeading(tr("Record filter"), body));
    m_condition = addChoice(column, "sourceCondition", tr("Condition"));
    m_condition->addItem(tr("No filter"), CalendarSourceForm::kNoFilter);
    m_condition->addItem(tr("Field is not empty"), CalendarSourceForm::kIsNotEmpty);
    m_condition->addItem(tr("Boolean equals"), CalendarSourceForm::kBoolEquals);
    m_condition->addItem(tr("Field equals"), CalendarSourceForm::kEquals);
    connect(m_condition, &QComboBox::activated, this, [this] {
        m_form.setFilterOp(m_condition->currentData().toString());
        refresh();
    });
    m_filterField = addChoice(column, "sourceFilterField", tr("Field"));
    // addChoice() returns only the box, so its caption is fetched from the property; refresh()
    // must hide the two together.
    m_filterFieldCaption = qobject_cast<QLabel*>(m_filterField->property("caption").value<QObject*>());
    connect(m_filterField, &QComboBox::activated, this, [this] { m_form.setFilterField(chosenName(m_filterField)); });
    m_valueCaption = new QLabel(tr("Value"), body);
    m_value = new QLineEdit(m_form.filterValue(), body);
    m_value->setObjectName(QStringLiteral("sourceFilterValue"));
    m_valueCaption->setBuddy(m_value);
    column->addWidget(m_valueCaption);
    column->addWidget(m_value);
    // textChanged also fires on setText(), unlike textEdited, which is why refresh() blocks
    // signals when it sets this field.
    connect(m_value, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.setFilterValue(text); });

    column->addSpacing(10);
    column->addWidget(sourceHeading(tr("Event card"), body));
    // Holds nothing but the pickers, so rebuildCard() can replace them without touching the rest
    // of the column.
    m_cardBox = new QWidget(body);
    auto* cardColumn = new QVBoxLayout(m_cardBox);
    cardColumn->setContentsMargins(0, 4, 0, 0);
    cardColumn->setSpacing(10);
    column->addWidget(m_cardBox);
    column->addStretch();

    setBody(body, 520);
    addCancelButton();
    m_save = addAcceptButton(tr("Save"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The button's enabled state dates from the last refresh(), and typing a filter value does
        // not run one, so the form is asked again here.
        if (m_form.canSave()) accept();
    });
    // refresh() fills the pickers and sets the Save button's state, so both must exist before it
    // runs.
    rebuildCard();
    refresh();
}

QComboBox* SourceDialog::addChoice(QVBoxLayout* column, const char* objectName, const QString& label) {
    // The parent comes from the column, which must therefore already be set on a widget.
    auto* caption = new QLabel(label, column->parentWidget());
    caption->setWordWrap(true);
    auto* combo = new QComboBox(column->parentWidget());
    combo->setObjectName(QString::fromLatin1(objectName));
    // Sizes the box by a minimum of 8 characters and not by its longest entry, so long field
    // labels do not widen the dialog.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    combo->setProperty("caption", QVariant::fromValue<QObject*>(caption));
    caption->setBuddy(combo);
    column->addWidget(caption);
    column->addWidget(combo);
    column->addSpacing(4);
    return combo;
}

void SourceDialog::fillFields(QComboBox* combo, const QList<FieldMeta>& fields, const std::optional<QString>& chosen,
                              const std::optional<QString>& emptyEntry) {
    const QSignalBlocker block(combo);
    combo->clear();
    // The invalid QVariant is what chosenName() turns back into "no field".
    if (emptyEntry) combo->addItem(*emptyEntry, QVariant());
    for (const FieldMeta& field : fields) combo->addItem(field.label, field.name);
    // With an empty entry and fields a and b, choosing b gives index 2 and choosing nothing gives
    // 0. A chosen name that the table lacks, or no choice where there is no empty entry, gives -1
    // and a blank box.
    int index = -1;
    if (chosen) {
        index = combo->findData(*chosen);
    } else if (emptyEntry) {
        index = 0;
    }
    // Needed even for -1, as a combo box selects the first entry added to it by itself.
    combo->setCurrentIndex(index);
}

// Only reads the form, so handlers can call it after any change. The blockers keep the widget
// updates from coming back as edits.
void SourceDialog::refresh() {
    const EntityMeta& table = m_form.entity();
    {
        const QSignalBlocker block(m_table);
        m_table->setCurrentIndex(m_table->findData(m_form.entityKey()));
    }
    // setChecked() does not emit clicked, so the mode handlers stay quiet. In an exclusive group
    // the checked button ignores setChecked(false); it is the call with true that switches the
    // pair.
    m_standAlone->setChecked(m_form.dateOnly());
    m_timeline->setChecked(!m_form.dateOnly());
    const QString notSet = tr("Not set");
    fillFields(m_duration, CalendarSourceForm::durationFields(table), m_form.durationField(), notSet);
    fillFields(m_success, CalendarSourceForm::boolFields(table), m_form.statusField(), notSet);
    fillFields(m_dayFlag, CalendarSourceForm::boolFields(table), m_form.allDayFlagField(), tr("By source setting"));
    // Start and title have no empty entry: a missing choice shows as a blank box, and the user
    // cannot go back to none.
    fillFields(m_start, CalendarSourceForm::dateFields(table), m_form.startField(), std::nullopt);
    fillFields(m_end, CalendarSourceForm::dateFields(table), m_form.endField(), notSet);
    fillFields(m_title, CalendarSourceForm::titleFields(table), m_form.titleField(), std::nullopt);
    m_duration->setEnabled(!m_form.dateOnly());
    m_end->setEnabled(!m_form.dateOnly());

    const QString op = m_form.filterOp();
    {
        const QSignalBlocker block(m_condition);
        m_condition->setCurrentIndex(m_condition->findData(op));
    }
    fillFields(m_filterField, CalendarSourceForm::filterFields(table), m_form.filterField(), std::nullopt);
    // No filter hides field and value, "not empty" shows the field alone, and the two comparisons
    // show both.
    const bool hasField = op != CalendarSourceForm::kNoFilter;
    const bool hasValue = hasField && op != CalendarSourceForm::kIsNotEmpty;
    m_filterFieldCaption->setVisible(hasField);
    m_filterField->setVisible(hasField);
    m_valueCaption->setVisible(hasValue);
    m_value->setVisible(hasValue);
    m_value->setPlaceholderText(op == CalendarSourceForm::kBoolEquals ? tr("true / false") : QString());
    // Setting the same text again would still move the cursor to the end.
    if (m_value->text() != m_form.filterValue()) {
        const QSignalBlocker block(m_value);
        m_value->setText(m_form.filterValue());
    }

    const CalendarCardSettings& card = m_form.card();
    // Relies on the pickers having the order of kCardLists. Each gets its own field list but the
    // same label list.
    for (int i = 0; i < m_selectors.size(); ++i) m_selectors[i]->setLists(card.*kCardLists[i], card.labelFields);
    m_save->setEnabled(m_form.canSave());
}

void SourceDialog::rebuildCard() {
    // Deletes the pickers at once, so this must not run from a picker's own changed() signal,
    // whose sender would vanish midway. The constructor and the table handler are the callers.
    qDeleteAll(m_selectors);
    m_selectors.clear();
    const QList<RecordDisplayFieldOption> options =
        RecordDisplayResolver::cardFieldOptions(m_form.entity(), m_form.registry());
    const struct {
        QString label;
        QString tooltip;
    } pickers[] = {
        {tr("Primary line"), tr("Main event line. It is shown first in day, week, month cards and lists. Use it for "
                                "the client name, task, or main event title.")},
        {tr("Secondary line"), tr("Second event line. It is shown below the primary line when the card has enough "
                                  "space. Use it for topic, note, status, or supporting field.")},
        {tr("Compact view (month and small slots)"),
         tr("Short event version for tight spaces: month view, small time slots, and dense grids. Pick one or two "
            "most recognizable fields.")},
        {tr("Badges (short labels below lines)"),
         tr("Short extra labels below the main event lines. Use them for status, type, result, or priority. Avoid "
            "long text fields here.")},
    };
    // The index ties a picker's texts to its list: 2 is the compact view and edits compactFields.
    // Both arrays must keep the same order.
    for (int i = 0; i < 4; ++i) {
        auto* selector = new CardFieldSelector(pickers[i].label, pickers[i].tooltip, options, m_cardBox);
        selector->setObjectName(QStringLiteral("cardPicker%1").arg(i));
        m_cardBox->layout()->addWidget(selector);
        QStringList CalendarCardSettings::*list = kCardLists[i];
        connect(selector, &CardFieldSelector::changed, this,
                [this, list](const QStringList& selected, const QStringList& labelled) {
                    // card() gives a const reference, so a copy is changed and handed back whole;
                    // the lists of the other pickers stay as they were.
                    CalendarCardSettings card = m_form.card();
                    card.*list = selected;
                    card.labelFields = labelled;
                    m_form.setCard(card);
                    // Read back from the form, so the pickers show what setCard() stored. All are
                    // updated because a label switched in one also counts in the others, and
                    // setLists() emits nothing that would loop back here.
                    const CalendarCardSettings& now = m_form.card();
                    for (int j = 0; j < m_selectors.size(); ++j)
                        m_selectors[j]->setLists(now.*kCardLists[j], now.labelFields);
                });
        m_selectors << selector;
    }
}

std::optional<CalendarSourceDraft> SourceDialog::ask(QWidget* parent, const MetaRegistry& registry,
                                                     const std::optional<CalendarSourceMeta>& source) {
    auto* dialog = new SourceDialog(registry, source, parent);
    ModalRun run(dialog);
    // Anything but an accepted run gives no draft, so the caller can tell cancelling from saving.
    if (!run.exec() || run.result() != QDialog::Accepted) return std::nullopt;
    return dialog->form().draft();
}
