/*
 * Gives the import tests a shared base: a table "item" in an encrypted file, its entity
 * description and a short way to import rows and read them back. SetUp creates the table and
 * registers the entity. importRows then runs the import service with that entity and the English
 * messages, and items() returns the table as text lines to compare.
 */
#pragma once

#include "application/import/csv_import_service.h"
#include "data/repositories/entity_repo_fixture.h"

#include <memory>

// English row texts, as the application's localisation gives them.
class EnglishCsvImportMessages : public CsvImportMessages {
public:
    QString noMappedFields() const override { return QStringLiteral("No mapped fields."); }
    // The number goes in first and the labels last, so a "%1" inside a label is left as it stands.
    QString requiredValuesMissing(qint64 n, const QString& labels) const override {
        return QStringLiteral("Row %1: required values are missing (%2).").arg(n).arg(labels);
    }
    QString rowMessage(qint64 n, const QString& text) const override {
        return QStringLiteral("Row %1: %2").arg(n).arg(text);
    }
    QString resourceConflict(const QString& rules) const override {
        return QStringLiteral("Resource conflict: ") + rules;
    }
};

// An encrypted file with the table "item" (int key, a required name, a
// checked quantity, a price, a flag, a due date and a creation stamp) and
// its entity in the repository's registry.
class CsvImportTest : public EntityRepoTest {
protected:
    void SetUp() override {
        EntityRepoTest::SetUp();
        useEncryptedFile();
        createSchema();
        // The NOT NULL on name and the CHECK on qty let the database itself refuse a row, for
        // example one with a quantity of -1. The default of note shows up as "none" when an import
        // leaves that field out.
        run(
            QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER CHECK (qty "
                           "IS NULL OR qty >= 0), price REAL, active INTEGER, due TEXT, created TEXT, note TEXT "
                           "DEFAULT 'none')"));
        m_registry->insert(QStringLiteral("item"), itemMeta());
    }

    // The name is taken as Latin-1 and the label as UTF-8, so only labels may hold other scripts.
    static FieldMeta typed(const char* name, const char* label, FieldType type, bool nullable = true) {
        FieldMeta f;
        f.name = QLatin1String(name);
        f.label = QString::fromUtf8(label);
        f.type = type;
        f.isNullable = nullable;
        return f;
    }
    static EntityMeta itemMeta() {
        EntityMeta e;
        e.entityKey = QStringLiteral("item");
        e.tableName = QStringLiteral("item");
        // The field name is marked as not nullable to match the NOT NULL of its column.
        e.fields = {typed("id", "ID", FieldType::Int),
                    typed("name", "Name", FieldType::Text, false),
                    typed("qty", "Quantity", FieldType::Int),
                    typed("price", "Price", FieldType::Real),
                    typed("active", "Active", FieldType::Bool),
                    typed("due", "Due", FieldType::Date),
                    typed("created", "Created", FieldType::Datetime),
                    typed("note", "Note", FieldType::Text)};
        // The creation stamp differs from run to run, so items() leaves that column out.
        e.autoNowOnCreate = {QStringLiteral("created")};
        return e;
    }
    // Every field of the item table, in column order 0..6 (created unmapped).
    static CsvImportMapping fullMapping() {
        // Six fields take columns 0 to 5, so a row for this mapping has six cells. Besides
        // created, note is unmapped too.
        return {{QStringLiteral("id"), 0},    {QStringLiteral("name"), 1},   {QStringLiteral("qty"), 2},
                {QStringLiteral("price"), 3}, {QStringLiteral("active"), 4}, {QStringLiteral("due"), 5}};
    }

    // With the defaults a test passes only its rows; the mapping, the update check and the source
    // of cloud ids are given only where a test is about them.
    CsvImportResult importRows(const CsvRows& rows, CsvImportMode mode = CsvImportMode::upsert,
                               const CsvImportMapping& mapping = fullMapping(), CsvImportJob::UpdateCheck check = {},
                               CsvImportJob::CloudIdReserve cloudIds = {}) {
        return CsvImportService().importCsv(exec(), mapping, m_messages, entity(QStringLiteral("item")), mode, rows,
                                            std::move(check), std::move(cloudIds));
    }

    // The rows of item as text lines "id|name|qty|price|active|due|note".
    QStringList items() {
        QStringList out;
        for (const SqlRow& r :
             rows(QStringLiteral("SELECT id, name, qty, price, active, due, note FROM item ORDER BY id"))) {
            QStringList cells;
            // Null is spelled out, so it can be told from empty text in the joined line.
            for (const SqlValue& v : r.values()) cells.append(v.isNull() ? QStringLiteral("null") : v.toText());
            out.append(cells.join(QLatin1Char('|')));
        }
        return out;
    }

    std::shared_ptr<const CsvImportMessages> m_messages = std::make_shared<EnglishCsvImportMessages>();
};
