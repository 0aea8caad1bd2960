// Samples for check_table_role_lists.sh: each line ending in "role list"
// must be reported, no other line.
#include <QStringList>

#include <sqlite3.h>

bool structure(const char* t) {
    static const char* const names[] = {"calendar_view", "calendar_source", "resource_rule"};  // role list
    for (const char* name : names)
        if (sqlite3_stricmp(t, name) == 0) return true;
    return false;
}

const QStringList& kept() {
    static const QStringList tables = {
        QStringLiteral("sync_log"),  // role list
        QStringLiteral("sync_state"),
    };
    return tables;
}

bool prefixed(const char* t) {
    for (const char* prefix : {"meta_", "sqlite_"})  // role list
        if (sqlite3_strnicmp(t, prefix, 5) == 0) return true;
    return false;
}

bool changeLog(const QString& t) {
    return t == QLatin1String("sync_log") ||  // role list
           t == QLatin1String("app_meta");
}

bool locks(const char* t) {
    if (sqlite3_stricmp(t, "record_locks") == 0 || sqlite3_stricmp(t, "RECORD_VIEWS") == 0) return true;  // role list
    return false;
}

QStringList views(bool withTemplates) {
    QStringList tables{QStringLiteral("view_preset")};
    if (withTemplates) tables << QStringLiteral("view_template") << QStringLiteral("view_preset_active");  // role list
    return tables;
}

QStringList joined(const QStringList& first) {
    return first + QStringList{QStringLiteral("view_preset_template")} +  // role list
           QStringList{QStringLiteral("app_meta")};
}

QStringList nested() {
    return {QStringLiteral("user_table"), QStringList{u8"meta_field", u8"meta_lookup"}.join(u8",")};  // role list
}
