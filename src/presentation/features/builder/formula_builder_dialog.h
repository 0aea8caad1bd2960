#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/field_path_node.h"
#include "application/builder/formula_token_catalog.h"
#include "presentation/widgets/dialog_frame.h"

#include <QList>
#include <QSize>

#include <optional>

class CodePanel;
class FormFlowLayout;
class FormulaFieldsTab;
class FormulaTabChip;
class QFrame;
class QLabel;
class QStackedWidget;
class ResponsiveDialogSplit;

// What an opener gives the formula builder: the table's fields, the
// expression to start from, the root level of the table's field-path tree
// and the blocks offered first on the Fields tab.
struct FormulaBuilderArgs {
    QList<builder::FieldRow> fields;
    std::optional<QString> initialExpr;
    QList<builder::PathNode> nodes;
    QList<builder::FormulaToken> extraTokens;
};

// The size of the builder's content and whether its panes are tabs.
struct FormulaBuilderLayout {
    QSize content;
    bool narrow = false;
};

// The visual formula builder: blocks put together as removable chips, the
// expression they give in the Code pane, which the user may edit by hand
// (from then on the code is the result and no longer follows the chips).
// "Save" gives the expression ({t} form); "Cancel" and closing give none.
class FormulaBuilderDialog : public DialogFrame {
    Q_OBJECT
public:
    // `screen`: the size of the screen the dialog is sized for; the
    // parent's screen when not given.
    explicit FormulaBuilderDialog(FormulaBuilderArgs args, QWidget* parent = nullptr,
                                  std::optional<QSize> screen = std::nullopt);

    // Shows the builder; the expression on "Save", none otherwise.
    static std::optional<QString> build(QWidget* parent, FormulaBuilderArgs args);
    static FormulaBuilderLayout layoutFor(QSize screen);

    const QList<builder::FormulaToken>& tokens() const { return m_tokens; }
    bool codeEditedByHand() const { return m_codeEditedByHand; }
    const std::optional<QString>& result() const { return m_result; }
    int tab() const { return m_tab; }
    CodePanel* codePanel() const { return m_code; }
    FormulaFieldsTab* fieldsTab() const { return m_fieldsTab; }
    QList<FormulaTabChip*> tabChips() const { return m_tabChips; }
    QFrame* chipStrip() const { return m_chipStrip; }
    ResponsiveDialogSplit* split() const { return m_split; }
    const FormulaBuilderLayout& layout() const { return m_layout; }

    // Appends a chip, settles a date-arithmetic group it completes (asking
    // the user) and brings the code in step.
    void addToken(const builder::FormulaToken& token);
    void removeToken(int index);
    void syncCodeFromTokens();
    void selectTab(int index);
    // What a button of a token tab does: adds its block, asking first where
    // the block needs a value, a field or modifiers.
    void pressTokenButton(const builder::FormulaTokenButton& button);
    void save();

private:
    void _resolveDateMathAfterTokenAdded();
    void rebuildChips();

    FormulaBuilderArgs m_args;
    FormulaBuilderLayout m_layout;
    QList<builder::FormulaToken> m_tokens;
    int m_tab = 0;
    bool m_codeEditedByHand = false;
    std::optional<QString> m_result;

    QFrame* m_chipStrip = nullptr;
    FormFlowLayout* m_chipFlow = nullptr;
    QLabel* m_chipHint = nullptr;
    QList<FormulaTabChip*> m_tabChips;
    QStackedWidget* m_pages = nullptr;
    FormulaFieldsTab* m_fieldsTab = nullptr;
    CodePanel* m_code = nullptr;
    ResponsiveDialogSplit* m_split = nullptr;
};
