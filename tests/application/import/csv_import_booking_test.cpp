/*
 * Imports bookings into a table guarded by a resource rule and checks which rows and later edits
 * the rule refuses. The fixture creates the table, registers its entity, stores the rule and puts
 * in one booking, in that order. Two tests import the same rows, once respecting the rule and once
 * ignoring it. The second goes on to check single edits of the rows that are now in conflict, and
 * the last test checks records that are not stored yet.
 */
#include "application/import/table_csv_import.h"
#include "application/resource_booking/resource_booking_validation_service.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "csv_import_fixture.h"
#include "support/utf8_text.h"

namespace {

const QString kSlot = QStringLiteral("slot");

// Imports into a booking table under a blocking resource rule (one room
// takes one booking at a time): rows the rule refuses are skipped and
// reported with "Respect active restrictive rules", counting the rows
// imported before them as stored bookings.
class CsvImportBookingTest : public CsvImportTest {
protected:
    void SetUp() override {
        // The base set-up comes first: it opens the database and prepares the registry that the
        // lines below use.
        CsvImportTest::SetUp();
        run(QStringLiteral("CREATE TABLE slot (id INTEGER PRIMARY KEY, title TEXT, room INTEGER, starts TEXT, "
                           "ends TEXT)"));
        EntityMeta slot;
        // One string serves as table name, entity key and registry key, and the rule refers to the
        // entity by it as well.
        slot.entityKey = slot.tableName = kSlot;
        slot.fields = {typed("id", "ID", FieldType::Int), typed("title", "Title", FieldType::Text),
                       typed("room", "Room", FieldType::Int), typed("starts", "Starts", FieldType::Text),
                       typed("ends", "Ends", FieldType::Text)};
        m_registry->insert(kSlot, slot);
        ResourceRuleRepo rules(exec());
        const qint64 rule =
            rules.createRule(QStringLiteral("Rooms"), kSlot, QStringLiteral("starts"), QStringLiteral("ends"),
                             std::nullopt, true, ResourceConflictPolicy::Blocking);
        ResourceRuleItemMeta item;
        item.ruleId = rule;
        item.resourceEntityKey = QStringLiteral("room");
        item.resourceField = QStringLiteral("room");
        // A booking without a room breaks the rule by itself, even when its times clash with
        // nothing.
        item.required = true;
        item.capacity = 1;
        rules.createRuleItem(item);
        // This booking holds room 1 from 10:00 to 11:00 and is the one that later rows clash with.
        run(QStringLiteral("INSERT INTO slot VALUES (1, 'Stored', 1, '2024-03-01T10:00', '2024-03-01T11:00')"));
    }

    CsvImportResult importSlots(const CsvRows& rows, CsvImportRulePolicy policy) {
        const CsvImportMapping mapping = {{QStringLiteral("id"), 0},
                                          {QStringLiteral("title"), 1},
                                          {QStringLiteral("room"), 2},
                                          {QStringLiteral("starts"), 3},
                                          {QStringLiteral("ends"), 4}};
        // begin() reports through this value that the import as a whole cannot start; it must be
        // empty before the job is used.
        std::optional<CsvImportResult> refused;
        const std::unique_ptr<CsvImportJob> job = TableCsvImport::begin(
            repo(), mapping, m_messages, entity(kSlot), CsvImportMode::upsert, policy, refused);
        EXPECT_FALSE(refused);
        return TableCsvImport::runInOneGo(*job, rows);
    }
    QStringList titles() {
        QStringList out;
        for (const SqlRow& r : rows(QStringLiteral("SELECT title FROM slot ORDER BY id"))) out << r.at(0).toText();
        return out;
    }
    // Builds the edited record in memory from the stored row and one new value, and writes nothing
    // back, so the cases do not affect each other. The row with this id must exist, since front()
    // is called on the result.
    ResourceBookingValidationResult checkChange(const SqlValue& id, const QString& column, const SqlValue& value) {
        SqlRow values = rows(QStringLiteral("SELECT * FROM slot WHERE id = ?"), {id}).front();
        values.set(column, value);
        ResourceRuleRepo rules(exec());
        return ResourceBookingValidationService::validateChange(rules, kSlot, values, id, *m_registry);
    }
};

const CsvRows kRows = {
    cells({"10", "Overlaps the stored booking", "1", "2024-03-01T10:30", "2024-03-01T11:30"}),
    cells({"11", "Free room", "2", "2024-03-01T10:00", "2024-03-01T11:00"}),
    cells({"12", "Overlaps row 3", "2", "2024-03-01T10:30", "2024-03-01T10:45"}),
    cells({"", "Touches row 3", "2", "2024-03-01T11:00", "2024-03-01T12:00"}),
    cells({"1", "Renamed", "1", "2024-03-01T10:00", "2024-03-01T11:00"}),
    cells({"20", "No room", "", "2024-03-01T10:00", "2024-03-01T11:00"}),
};

TEST_F(CsvImportBookingTest, RespectingRulesSkipsAndReportsTheBookingsARuleRefuses) {
    // Rows 3 and 5 are inserted and row 6 updates. Row 2 clashes with the stored booking, row 4
    // with row 3 imported just before it, and row 7 lacks its room, so three are skipped.
    const CsvImportResult result = importSlots(kRows, CsvImportRulePolicy::respectRestrictions);
    EXPECT_EQ(result.inserted, 2);
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(result.skipped, 3);
    // In each message "Rooms" is the name of the rule and "Room" the label of its resource field.
    EXPECT_EQ(result.errors, (QStringList{QStringLiteral("Row 2: Resource conflict: Rooms, Room"),
                                          QStringLiteral("Row 4: Resource conflict: Rooms, Room"),
                                          QStringLiteral("Row 7: Resource conflict: Rooms, Room")}));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Renamed"), QStringLiteral("Free room"),
                                     QStringLiteral("Touches row 3")}));
}

TEST_F(CsvImportBookingTest, AHardImportLetsConflictsInAndATitleEditOfOneStillSaves) {
    const CsvImportResult result = importSlots(kRows, CsvImportRulePolicy::hard);
    // All rows but row 6, which updates booking 1, are inserted: 2, 3, 4, 5 and 7.
    EXPECT_EQ(result.inserted, 5);
    EXPECT_EQ(result.skipped, 0);
    EXPECT_TRUE(result.errors.isEmpty());

    struct Case {
        const char* name;
        qint64 id;
        const char* column;
        SqlValue value;
        bool refused;
    };
    // An edit is refused only when it changes a value the rule uses and the result still breaks
    // the rule. A new title passes even on a booking in conflict, and so does the same moment
    // written with a space instead of T. Moving the start of booking 10 to 11:00 leaves 11:00 to
    // 11:30, which only touches booking 1 and is free.
    const Case cases[] = {
        {"title of a booking in conflict", 10, "title", SqlValue("To fix"), false},
        {"title of the booking it conflicts with", 1, "title", SqlValue("Mine"), false},
        {"start written in another form, same moment", 10, "starts", SqlValue("2024-03-01 10:30"), false},
        {"end moved, still in conflict", 10, "ends", SqlValue("2024-03-01T11:15"), true},
        {"moved to the busy room", 11, "room", SqlValue(1), true},
        {"title of a booking without its required room", 20, "title", SqlValue("Later"), false},
        {"start of a booking without its required room", 20, "starts", SqlValue("2024-03-02T10:00"), true},
        {"moved out of the conflict", 10, "starts", SqlValue("2024-03-01T11:00"), false},
    };
    for (const Case& c : cases) {
        const ResourceBookingValidationResult check = checkChange(SqlValue(c.id), QLatin1String(c.column), c.value);
        EXPECT_EQ(check.hasBlockingViolations(), c.refused) << c.name;
    }
}

TEST_F(CsvImportBookingTest, ANewRecordIsCheckedOnceItHoldsValuesOfTheRule) {
    struct Case {
        const char* name;
        SqlRow values;
        bool refused;
    };
    // Only the named columns are set, so a case can leave out a field altogether instead of giving
    // it a null.
    const auto row = [](std::initializer_list<std::pair<const char*, SqlValue>> cells) {
        SqlRow out;
        for (const auto& [name, value] : cells) out.set(QLatin1String(name), value);
        return out;
    };
    // A blank room does not count as a value of the rule, so a draft with just a title passes.
    // With times filled in, the missing room is refused. Against the stored booking, which ends at
    // 11:00, a start at 10:30 clashes and one at 11:00 does not.
    const Case cases[] = {
        {"empty draft", row({}), false},
        {"draft with a title only", row({{"title", SqlValue("New")}, {"room", SqlValue(" ")}}), false},
        {"times without the required room",
         row({{"starts", SqlValue("2024-03-02T10:00")}, {"ends", SqlValue("2024-03-02T11:00")}}), true},
        {"room that is busy",
         row({{"room", SqlValue(1)}, {"starts", SqlValue("2024-03-01T10:30")}, {"ends", SqlValue("2024-03-01T12:00")}}),
         true},
        {"room that is free",
         row({{"room", SqlValue(1)}, {"starts", SqlValue("2024-03-01T11:00")}, {"ends", SqlValue("2024-03-01T12:00")}}),
         false},
    };
    for (const Case& c : cases) {
        ResourceRuleRepo rules(exec());
        // No id is passed, which marks the record as new, with no stored version to compare it
        // with.
        const ResourceBookingValidationResult check =
            ResourceBookingValidationService::validateChange(rules, kSlot, c.values, std::nullopt, *m_registry);
        EXPECT_EQ(check.hasBlockingViolations(), c.refused) << c.name;
        // The full check still names the missing room of the empty draft.
        if (QByteArray(c.name) == "empty draft") {
            EXPECT_TRUE(ResourceBookingValidationService(rules)
                            .validateRecordChange(kSlot, c.values, std::nullopt, *m_registry)
                            .hasBlockingViolations());
        }
    }
}

}  // namespace
