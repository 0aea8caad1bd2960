#pragma once

#include "data/db/read_ticket.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/lookup_field_meta.h"
#include "presentation/widgets/lookup_field/lookup_dialog.h"
#include "presentation/widgets/record_form/field_editor.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

class BusyRing;
class LookupFieldHost;
class LookupIconButton;
class QLineEdit;

// The editor of a lookup field: the referenced record's label (never its
// id; empty when none resolves), a small busy indicator while it resolves,
// Unlink and Choose. A tap on the text opens the referenced record (also
// when read-only) or, on an empty value, the picker; Enter and Space open
// the picker when editable. A choice or Unlink is reported by valueChosen;
// the form saves it.
//
// The label is read on the browser's read worker when the field is first
// shown and whenever the value, the target or the label path changes. Only
// the newest read sets the label and stops the indicator; a failing read
// leaves the previous label. Labels that end at a secret show its mask.
// Without a host the field shows no label and opens nothing.
class LookupField : public FieldEditor {
    Q_OBJECT
public:
    LookupField(const FieldMeta& field, QString scope, LookupFieldMeta lookup, LookupFieldHost* host,
                QWidget* parent = nullptr);

    // The form's entity and its current record; the value is the record's
    // entry under the field's name.
    void setRecord(const EntityMeta& formEntity, const SqlRow& record);
    void setLookup(const LookupFieldMeta& lookup);
    void showStoredValue(const SqlValue& value) override;
    void setEffectiveReadOnly(bool readOnly) override;
    QWidget* focusTarget() const override;

    bool editable() const;
    bool mayUnlink() const { return editable() && !m_value.isNull(); }
    const SqlValue& value() const { return m_value; }
    // The label shown; none while there is none.
    const std::optional<QString>& shownLabel() const { return m_label; }
    bool isLoading() const { return m_loading; }

    QLineEdit* box() const { return m_box; }
    LookupIconButton* unlinkButton() const { return m_unlink; }
    LookupIconButton* chooseButton() const { return m_choose; }
    BusyRing* busyIndicator() const { return m_busy; }
    // The open picker, or null.
    LookupDialog* dialog() const { return m_dialog; }

    void reloadLabel();
    void pickLookup();
    void tapText();
    void unlink();

signals:
    // A new value chosen by the user: a target id, or null on Unlink.
    void valueChosen(const SqlValue& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<> readLabel(QPointer<LookupField> self, quint64 generation, SqlValue value);
    static QCoro::Task<> runNavigation(LookupFieldHost* host, QString entityKey, SqlValue id);
    void setValue(const SqlValue& value);
    void setLoading(bool loading);
    void applyState();
    void retranslate();

    LookupFieldMeta m_lookup;
    LookupFieldHost* m_host;
    EntityMeta m_formEntity;
    SqlRow m_record;
    SqlValue m_value;
    std::optional<QString> m_label;
    bool m_loading = false;
    bool m_shown = false;
    quint64 m_labelGeneration = 0;
    ReadSequence m_labelReads;
    QPointer<LookupDialog> m_dialog;

    QLineEdit* m_box;
    BusyRing* m_busy;
    LookupIconButton* m_unlink;
    LookupIconButton* m_choose;
};
