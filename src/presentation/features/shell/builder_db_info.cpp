/*
 * Collects the open database's title, path and app_meta facts into one text, a line per fact. The
 * table below drives the loop in read(): its order is the order of the lines, and a new entry
 * there is enough to show another key.
 */
#include "presentation/features/shell/builder_db_info.h"

#include "application/db/app_meta_reader.h"
#include "application/db/db_session.h"

#include <QHash>
#include <QStringList>

namespace {

struct Fact {
    // Looked up in app_meta exactly as written here.
    const char* key;
    // The source text, marked for translation in the table but translated in read(), so each call
    // uses the language of that moment. The context named in the macros must stay equal to the
    // class's own, or tr() would not find the translation.
    const char* label;
};

// The app_meta keys shown, in the order of their lines.
constexpr Fact kFacts[] = {
    {"db_kind", QT_TRANSLATE_NOOP("BuilderDbInfo", "Database kind")},
    {"db_version", QT_TRANSLATE_NOOP("BuilderDbInfo", "Database version")},
    {"schema_version", QT_TRANSLATE_NOOP("BuilderDbInfo", "Schema version")},
    {"meta_version", QT_TRANSLATE_NOOP("BuilderDbInfo", "Metadata version")},
    {"template_uid", QT_TRANSLATE_NOOP("BuilderDbInfo", "Template UID")},
    {"template_family_uid", QT_TRANSLATE_NOOP("BuilderDbInfo", "Template Family UID")},
    {"template_version", QT_TRANSLATE_NOOP("BuilderDbInfo", "Template version")},
    {"template_installed_at", QT_TRANSLATE_NOOP("BuilderDbInfo", "Template installed")},
    {"template_updated_at", QT_TRANSLATE_NOOP("BuilderDbInfo", "Template updated")},
    {"template_published_at", QT_TRANSLATE_NOOP("BuilderDbInfo", "Template published from this database")},
    {"template_override_at", QT_TRANSLATE_NOOP("BuilderDbInfo", "Template override")},
    {"schema_fingerprint", QT_TRANSLATE_NOOP("BuilderDbInfo", "Schema fingerprint")},
    {"meta_fingerprint", QT_TRANSLATE_NOOP("BuilderDbInfo", "Meta fingerprint")},
    {"seed_fingerprint", QT_TRANSLATE_NOOP("BuilderDbInfo", "Seed fingerprint")},
    {"template_fingerprint", QT_TRANSLATE_NOOP("BuilderDbInfo", "Template fingerprint")},
};

}  // namespace

QString BuilderDbInfo::read(const DbSession& session, const QString& title) {
    QStringList lines{tr("Database") + QStringLiteral(": ") + title,
                      tr("File") + QStringLiteral(": ") + session.path()};
    const QHash<QString, QString> meta = AppMetaReader::readAll(session);
    for (const Fact& fact : kFacts) {
        // An absent key gives an empty string, so it is skipped just like a blank value; a
        // db_version of " 12 " gives "Database version: 12".
        const QString value = meta.value(QString::fromLatin1(fact.key)).trimmed();
        if (!value.isEmpty()) lines << tr(fact.label) + QStringLiteral(": ") + value;
    }
    return lines.join(QLatin1Char('\n'));
}
