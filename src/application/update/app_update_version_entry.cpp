/*
 * Reads one announced version from loosely typed JSON, writes it back in a single fixed form and
 * picks its texts by language. Small readers turn each member into trimmed text, a list or a map
 * and drop what is blank or of the wrong type, so fromJson needs no error path. Language codes are
 * stored trimmed and in lower case, and the locale lookups normalise the requested code in the
 * same way. Several spellings of a member are accepted on reading, but toJson writes just one of
 * them.
 */
#include "application/update/app_update_version_entry.h"

using Json = nlohmann::ordered_json;

namespace {

// The length is passed along, so a text with an embedded zero byte is not cut short.
QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string toUtf8(const QString& s) { return s.toStdString(); }

// The text form of a scalar JSON value; none for null, objects and arrays.
std::optional<QString> scalarText(const Json& value) {
    if (value.is_string()) return fromUtf8(value.get_ref<const std::string&>());
    // Numbers and booleans take their JSON spelling, so a version given as 2.5 reads as "2.5".
    if (value.is_number() || value.is_boolean()) return fromUtf8(value.dump());
    return std::nullopt;
}

// The pointer refers into the given object and is valid only while that object lives unchanged.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> memberText(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v ? scalarText(*v) : std::nullopt;
}

QStringList textList(const Json& array) {
    QStringList out;
    for (const Json& item : array) {
        const QString text = scalarText(item).value_or(QString()).trimmed();
        if (!text.isEmpty()) out.append(text);
    }
    return out;
}

// Tolerates a missing member or one of another type by giving an empty map, which fromJson takes
// as a sign to try the next key. When "EN" and "en" both occur, the later non-blank text replaces
// the earlier.
QMap<QString, QString> textMap(const Json* value) {
    QMap<QString, QString> out;
    if (!value || !value->is_object()) return out;
    for (auto it = value->begin(); it != value->end(); ++it) {
        const QString key = fromUtf8(it.key()).trimmed().toLower();
        const QString text = scalarText(it.value()).value_or(QString()).trimmed();
        if (!key.isEmpty() && !text.isEmpty()) out.insert(key, text);
    }
    return out;
}

QMap<QString, QStringList> listMap(const Json* value) {
    QMap<QString, QStringList> out;
    if (!value || !value->is_object()) return out;
    for (auto it = value->begin(); it != value->end(); ++it) {
        const QString key = fromUtf8(it.key()).trimmed().toLower();
        if (key.isEmpty() || !it.value().is_array()) continue;
        const QStringList items = textList(it.value());
        // A language whose items are all blank is left out, so that a lookup falls through to the
        // next language.
        if (!items.isEmpty()) out.insert(key, items);
    }
    return out;
}

// Accepts 1200 and "1200" alike; a fraction, even 1200.0, counts as 0.
qint64 buildNumber(const Json* value) {
    if (!value) return 0;
    if (value->is_number_integer()) return value->get<qint64>();
    if (value->is_string()) {
        bool ok = false;
        const qint64 n = fromUtf8(value->get_ref<const std::string&>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// None becomes null, which scalarText reads back as none, so it stays distinct from an empty text.
Json optionalText(const std::optional<QString>& text) { return text ? Json(toUtf8(*text)) : Json(nullptr); }

// Matches the whole code: "de-AT" looks for "de-at", then "en", then "ru", and never for "de". The
// pointer refers into the map, so the map must outlive it unchanged.
template <typename T>
const T* firstOf(const QMap<QString, T>& map, const QString& code) {
    for (const QString& key : {code.trimmed().toLower(), QStringLiteral("en"), QStringLiteral("ru")}) {
        auto it = map.constFind(key);
        if (it != map.constEnd()) return &*it;
    }
    return nullptr;
}

}  // namespace

AppUpdateVersionEntry AppUpdateVersionEntry::fromJson(const Json& object) {
    AppUpdateVersionEntry e;
    if (!object.is_object()) return e;
    e.version = memberText(object, "version").value_or(QString()).trimmed();
    e.build = buildNumber(member(object, "build"));
    e.releasedAt = memberText(object, "released_at");
    e.downloadUrl = memberText(object, "download_url");
    e.detailsUrl = memberText(object, "details_url");

    // A blank "info" does not count, so "summary" still gets its turn.
    for (const char* key : {"info", "summary"}) {
        const QString text = memberText(object, key).value_or(QString()).trimmed();
        if (!text.isEmpty()) {
            e.info = text;
            break;
        }
    }
    // "info" may be a text or an object of texts. For {"en": "Fixes"} the loop above finds no
    // scalar and leaves the plain text to "summary", while this one fills the map.
    for (const char* key : {"info_i18n", "info", "summary_i18n", "summary"}) {
        e.infoI18n = textMap(member(object, key));
        if (!e.infoI18n.isEmpty()) break;
    }

    if (const Json* changes = member(object, "changes"); changes && changes->is_array()) e.changes = textList(*changes);
    e.changesI18n = listMap(member(object, "changes_i18n"));
    // "changes" likewise has two shapes: an array filled the plain list above, an object of arrays
    // is read here by language.
    if (e.changesI18n.isEmpty()) e.changesI18n = listMap(member(object, "changes"));
    return e;
}

Json AppUpdateVersionEntry::toJson() const {
    Json out = Json::object();
    out["version"] = toUtf8(version);
    out["build"] = build;
    out["released_at"] = optionalText(releasedAt);
    out["info"] = toUtf8(info);
    Json changeList = Json::array();
    for (const QString& c : changes) changeList.push_back(toUtf8(c));
    out["changes"] = std::move(changeList);
    // An empty map is left out. On reading, the search then reaches "info", which toJson wrote as
    // a text, and the map stays empty.
    if (!infoI18n.isEmpty()) {
        Json m = Json::object();
        for (auto it = infoI18n.cbegin(); it != infoI18n.cend(); ++it) m[toUtf8(it.key())] = toUtf8(it.value());
        out["info_i18n"] = std::move(m);
    }
    if (!changesI18n.isEmpty()) {
        Json m = Json::object();
        for (auto it = changesI18n.cbegin(); it != changesI18n.cend(); ++it) {
            Json items = Json::array();
            for (const QString& c : it.value()) items.push_back(toUtf8(c));
            m[toUtf8(it.key())] = std::move(items);
        }
        out["changes_i18n"] = std::move(m);
    }
    out["download_url"] = optionalText(downloadUrl);
    out["details_url"] = optionalText(detailsUrl);
    return out;
}

QString AppUpdateVersionEntry::infoForLocale(const QString& languageCode) const {
    const QString* text = firstOf(infoI18n, languageCode);
    return text ? *text : info;
}

QStringList AppUpdateVersionEntry::changesForLocale(const QString& languageCode) const {
    const QStringList* list = firstOf(changesI18n, languageCode);
    // An empty list under the matching code leads straight to the plain list, without trying
    // further languages.
    return list && !list->isEmpty() ? *list : changes;
}
