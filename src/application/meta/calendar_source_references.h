#pragma once

#include "application/meta/field_reference_change.h"
#include "application/meta/meta_reference_repair_result.h"

class ExistingFieldNames;
class MetaStoreAccess;

// The field names of calendar_source rows: the field columns (start, end,
// duration, all-day, colour, status, resource), the record filter, the card
// field lists and the "{{field}}" placeholders of the title and subtitle
// templates. Optional columns the table lacks are neither read nor written,
// and a database without the table is passed over.
class CalendarSourceReferences {
public:
    explicit CalendarSourceReferences(const MetaStoreAccess& store) : m_store(store) {}

    // The changed entity's sources. A delete removes a source whose start
    // field it is and clears the other columns naming the field; template
    // placeholders of the field are renamed, or removed on delete, since the
    // calendar selects every placeholder name and would fail on a stale one.
    MetaReferenceRepairResult rewriteCalendarSources(const FieldReferenceChange& change) const;
    // Deletes the sources of missing entities or with a missing start field
    // and clears the other references to missing fields. The all-day marker
    // values are not field names and stay.
    MetaReferenceRepairResult repairCalendarSources(const ExistingFieldNames& existing) const;

private:
    const MetaStoreAccess& m_store;
};
