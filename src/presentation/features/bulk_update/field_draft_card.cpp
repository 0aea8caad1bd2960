/*
 * Builds the card that edits one bulk-update draft and keeps the draft in step with the user's
 * input. The constructor creates the mode box, a constant editor fitted to the field's type, the
 * expression editor and the clear note, and loads them from the draft. Each edit goes the same
 * way: a widget signal writes the draft, then changed() calls the owner's callback. showMode()
 * shows the block that belongs to the draft's mode, and resizeEvent() switches the heading between
 * stacked and side by side.
 */
#include "presentation/features/bulk_update/field_draft_card.h"

#include "presentation/features/bulk_update/bulk_update_texts.h"
#include "presentation/features/bulk_update/field_draft.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextDocument>

namespace {

// A plain-text box between `minLines` and `maxLines` lines high.
QPlainTextEdit* linesBox(int minLines, int maxLines, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setTabChangesFocus(true);
    // Line heights alone would cut the text, so the frame and the document margin are added for
    // top and bottom. With a 16 px line, a 1 px frame and a 4 px margin, linesBox(2, 4) spans 42
    // to 74 px.
    const int line = box->fontMetrics().lineSpacing();
    const int frame = 2 * (box->frameWidth() + static_cast<int>(box->document()->documentMargin()));
    box->setMinimumHeight(minLines * line + frame);
    box->setMaximumHeight(maxLines * line + frame);
    return box;
}

QLabel* draftCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

}  // namespace

FieldDraftCard::FieldDraftCard(FieldDraft& draft, std::function<void()> onChanged, QWidget* parent)
    : QFrame(parent), m_draft(draft), m_onChanged(std::move(onChanged)) {
    setFrameShape(QFrame::StyledPanel);
    setProperty("card", true);
    setObjectName(QStringLiteral("fieldDraftCard_") + draft.field.name);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 10);

    auto* labelBlock = new QWidget(this);
    auto* labels = new QVBoxLayout(labelBlock);
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(2);
    auto* title = new QLabel(draft.field.label.isEmpty() ? draft.field.name : draft.field.label, labelBlock);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    auto* name =
        draftCaption(draft.field.name + (draft.isLookup ? BulkUpdateTexts::lookupTag() : QString()), labelBlock);
    name->setForegroundRole(QPalette::PlaceholderText);
    name->setWordWrap(true);
    labels->addWidget(title);
    labels->addWidget(name);

    m_modeBlock = new QWidget(this);
    auto* modeLayout = new QVBoxLayout(m_modeBlock);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(2);
    m_mode = new QComboBox(m_modeBlock);
    m_mode->setObjectName(QStringLiteral("modeBox"));
    // Each item carries its mode as data, which the change handler reads back, while
    // setCurrentIndex below uses the mode's number as a position. The items must therefore stay in
    // the enum's numeric order, starting at zero.
    m_mode->addItem(BulkUpdateTexts::modeSkip(), static_cast<int>(BulkFieldMode::Skip));
    m_mode->addItem(BulkUpdateTexts::modeConstant(), static_cast<int>(BulkFieldMode::Constant));
    m_mode->addItem(BulkUpdateTexts::modeComputed(), static_cast<int>(BulkFieldMode::Computed));
    m_mode->addItem(BulkUpdateTexts::modeClear(), static_cast<int>(BulkFieldMode::Clear));
    m_mode->setCurrentIndex(static_cast<int>(draft.mode));
    modeLayout->addWidget(draftCaption(BulkUpdateTexts::changeLabel(), m_modeBlock));
    modeLayout->addWidget(m_mode);

    // Starts stacked, which isSingleRow() reads as false; the first resize that is wide enough
    // turns it.
    m_row = new QBoxLayout(QBoxLayout::TopToBottom);
    m_row->setSpacing(8);
    m_row->addWidget(labelBlock, 1);
    m_row->addWidget(m_modeBlock, 0, Qt::AlignTop);
    outer->addLayout(m_row);

    // The constant editor by the field's type.
    m_constantBlock = new QWidget(this);
    auto* constant = new QVBoxLayout(m_constantBlock);
    constant->setContentsMargins(0, 0, 0, 0);
    constant->setSpacing(2);
    const QString valueLabel = draft.isLookup ? BulkUpdateTexts::valueId() : BulkUpdateTexts::value();
    // One of the three editors is made and the other two pointers stay null, so callers of the
    // accessors must check for the one they expect.
    if (draft.field.type == FieldType::Bool) {
        constant->addWidget(draftCaption(BulkUpdateTexts::value(), m_constantBlock));
        m_constantBool = new QComboBox(m_constantBlock);
        m_constantBool->setObjectName(QStringLiteral("constantBool"));
        m_constantBool->addItem(BulkUpdateTexts::no(), false);
        m_constantBool->addItem(BulkUpdateTexts::yes(), true);
        m_constantBool->setCurrentIndex(draft.constantBool ? 1 : 0);
        constant->addWidget(m_constantBool);
        connect(m_constantBool, &QComboBox::currentIndexChanged, this, [this](int index) {
            m_draft.constantBool = index == 1;
            changed();
        });
    } else if (draft.field.type == FieldType::TextMultiline) {
        constant->addWidget(draftCaption(valueLabel, m_constantBlock));
        m_constantText = linesBox(2, 4, m_constantBlock);
        m_constantText->setObjectName(QStringLiteral("constantText"));
        // Loaded before the connect below, since textChanged also fires for text set by code and
        // would report an edit the user never made.
        m_constantText->setPlainText(draft.constantText);
        constant->addWidget(m_constantText);
        connect(m_constantText, &QPlainTextEdit::textChanged, this, [this] {
            m_draft.constantText = m_constantText->toPlainText();
            changed();
        });
    } else {
        constant->addWidget(draftCaption(valueLabel, m_constantBlock));
        m_constantLine = new QLineEdit(draft.constantText, m_constantBlock);
        m_constantLine->setObjectName(QStringLiteral("constantLine"));
        if (draft.isLookup) m_constantLine->setPlaceholderText(BulkUpdateTexts::valueIdHint());
        constant->addWidget(m_constantLine);
        // textEdited fires for typing but not for setText(), so setting this line from code leaves
        // the draft as it is.
        connect(m_constantLine, &QLineEdit::textEdited, this, [this](const QString& text) {
            m_draft.constantText = text;
            changed();
        });
    }
    outer->addWidget(m_constantBlock);

    m_computedBlock = new QWidget(this);
    auto* computed = new QVBoxLayout(m_computedBlock);
    computed->setContentsMargins(0, 0, 0, 0);
    computed->setSpacing(2);
    computed->addWidget(draftCaption(BulkUpdateTexts::expressionLabel(), m_computedBlock));
    m_expression = linesBox(1, 3, m_computedBlock);
    m_expression->setObjectName(QStringLiteral("expressionEdit"));
    m_expression->setPlaceholderText(BulkUpdateTexts::expressionHint());
    m_expression->setPlainText(draft.expression);
    computed->addWidget(m_expression);
    auto* help = draftCaption(BulkUpdateTexts::expressionHelp(), m_computedBlock);
    help->setWordWrap(true);
    help->setForegroundRole(QPalette::PlaceholderText);
    computed->addWidget(help);
    connect(m_expression, &QPlainTextEdit::textChanged, this, [this] {
        m_draft.expression = m_expression->toPlainText();
        changed();
    });
    outer->addWidget(m_computedBlock);

    m_clearNote = new QLabel(BulkUpdateTexts::clearNote(), this);
    m_clearNote->setWordWrap(true);
    outer->addWidget(m_clearNote);

    // Connected after the starting index is set, so building the card reports nothing. The draft's
    // mode is stored first because showMode() reads it.
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_draft.mode = static_cast<BulkFieldMode>(m_mode->itemData(index).toInt());
        showMode();
        changed();
    });
    showMode();
}

bool FieldDraftCard::isSingleRow() const { return m_row->direction() == QBoxLayout::LeftToRight; }

// Compares with the current direction first, so a resize that stays on one side of the limit
// changes nothing: 519 px is stacked, 520 px is one row.
void FieldDraftCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const bool single = event->size().width() >= kRowWidth;
    if (single == isSingleRow()) return;
    m_row->setDirection(single ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (single)
        m_modeBlock->setFixedWidth(kModeWidth);
    else {
        // setFixedWidth() set both the minimum and the maximum, so both are released for the block
        // to fill the stacked card again.
        m_modeBlock->setMinimumWidth(0);
        m_modeBlock->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// In Skip mode all three are hidden. Hiding a block keeps its text and its draft value, so a user
// who switches modes and back finds the earlier input.
void FieldDraftCard::showMode() {
    m_constantBlock->setVisible(m_draft.mode == BulkFieldMode::Constant);
    m_computedBlock->setVisible(m_draft.mode == BulkFieldMode::Computed);
    m_clearNote->setVisible(m_draft.mode == BulkFieldMode::Clear);
}

// An empty callback is allowed; the draft has already been written when this runs.
void FieldDraftCard::changed() {
    if (m_onChanged) m_onChanged();
}
