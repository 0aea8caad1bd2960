#pragma once

#include "data/sqlite/sql_value.h"
#include "domain/meta/field_meta.h"
#include "presentation/utils/display_date.h"
#include "presentation/widgets/grid/grid_total.h"

#include <QCoreApplication>
#include <QString>

// The texts of a record grid's cells, group lines and totals, in the
// language current when it was made. Made once per layout, so that every
// cell costs one call and no lookup of translations or locales.
class GridCellText {
    Q_DECLARE_TR_FUNCTIONS(GridCellText)
public:
    GridCellText();
    GridCellText(DisplayDateContext dates, QString localeTag);

    // A cell of a column whose field is `field` (none: a column that is no
    // field of the entity, shown as the value's plain text).
    QString formatCell(const FieldMeta* field, const SqlValue& value) const;
    // "Yes" and "No" for booleans, numbers and the texts 1/true/yes and
    // 0/false/no (any case); other texts unchanged; "" for none.
    QString formatBool(const SqlValue& value) const;
    // The value of a group line; "Empty" for none and for dates that give
    // no text.
    QString formatGroupValue(const FieldMeta* field, const SqlValue& value) const;
    // A column total under the field's display format.
    QString formatTotal(const FieldMeta* field, const GridTotal& total) const;

    const QString& emptyText() const { return m_empty; }

private:
    // The trimmed display format of the field, or "".
    static QString displayFormat(const FieldMeta* field);
    QString dateText(FieldType type, const SqlValue& value) const;

    DisplayDateContext m_dates;
    QString m_localeTag;
    QString m_yes;
    QString m_no;
    QString m_empty;
};
