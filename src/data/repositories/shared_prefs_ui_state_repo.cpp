/*
 * Remembers the selected id, last preset and search text of each entity as one JSON object in the
 * preference store. Setters load the object, replace one member and write it all back, while get
 * decodes the same members. Nothing is cached between calls. An unreadable entry loads as an empty
 * object, so the next setter replaces it with just its own member.
 */
#include "data/repositories/shared_prefs_ui_state_repo.h"

#include "core/prefs/preference_store.h"
#include "core/utils/bounded_json.h"
#include "core/utils/uri_component.h"

#include <QJsonDocument>
#include <QLocale>

namespace {

const QString kSelectedId = QStringLiteral("selectedId");
const QString kLastPresetId = QStringLiteral("lastPresetId");
const QString kSearchText = QStringLiteral("searchText");
const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");

// A JSON value as text: a string as it is, a number in its shortest form,
// booleans and null by name; a missing value is the empty text.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null: return QStringLiteral("null");
    // Arrays and objects also end up here as empty text, which the numeric readers then reject.
    default: return {};
    }
}

// The whole trimmed text must be an integer within 64 bits: " 42 " gives 42, while "5.5" and
// "12abc" give nothing.
std::optional<qint64> readInteger(const QString& text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

}  // namespace

SharedPrefsUiStateRepo::SharedPrefsUiStateRepo(PreferenceStore& prefs, QString dbKey)
    : m_prefs(prefs), m_dbKey(std::move(dbKey)) {}

QString SharedPrefsUiStateRepo::key(const QString& entityKey) const {
    // Entries are found only by this exact text, so changing its layout would leave stored state
    // unreachable.
    return QStringLiteral("ui_state_v1::") + encodeUriComponent(m_dbKey) + QStringLiteral("::") + entityKey;
}

QJsonObject SharedPrefsUiStateRepo::loadMap(const QString& entityKey) const {
    const std::optional<QString> stored = m_prefs.getString(key(entityKey));
    if (!stored || stored->trimmed().isEmpty()) return {};
    return BoundedJson::parseQtObject(stored->toUtf8()).value_or(QJsonObject());
}

void SharedPrefsUiStateRepo::saveMap(const QString& entityKey, const QJsonObject& map) {
    m_prefs.setString(key(entityKey), QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
}

// Stores the kind beside the value so that decodeSelectedId can rebuild it. Types not listed, such
// as unsigned 64-bit integers, are kept as strings.
QJsonObject SharedPrefsUiStateRepo::encodeSelectedId(const QVariant& id) {
    switch (id.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    // Kept as text because textForm reads JSON numbers through a double, where 9007199254740993
    // would lose its last digit.
    case QMetaType::Short: return {{kType, QStringLiteral("int")}, {kValue, QString::number(id.toLongLong())}};
    case QMetaType::Double:
    case QMetaType::Float:
        return {{kType, QStringLiteral("double")},
                {kValue, QString::number(id.toDouble(), 'g', QLocale::FloatingPointShortest)}};
    case QMetaType::Bool: return {{kType, QStringLiteral("bool")}, {kValue, id.toBool()}};
    default: break;
    }
    if (!id.isValid() || id.isNull()) return {{kType, QStringLiteral("null")}, {kValue, QJsonValue::Null}};
    return {{kType, QStringLiteral("string")}, {kValue, id.toString()}};
}

QVariant SharedPrefsUiStateRepo::decodeSelectedId(const QJsonValue& stored) {
    if (!stored.isObject()) return {};
    const QJsonObject object = stored.toObject();
    const QString kind = object.value(kType).toString();
    const QJsonValue value = object.value(kValue);
    if (kind == QStringLiteral("int")) {
        // A JSON number works as well as text. All integer kinds come back as qint64, so a stored
        // int 7 returns as a 64-bit 7.
        if (auto v = readInteger(textForm(value))) return QVariant::fromValue(*v);
        return {};
    }
    if (kind == QStringLiteral("double")) {
        bool ok = false;
        const double v = textForm(value).trimmed().toDouble(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    if (kind == QStringLiteral("bool")) {
        // Only a JSON true or the text "true" counts as true; a missing value reads as false.
        return QVariant(value.isBool() ? value.toBool() : textForm(value) == QStringLiteral("true"));
    }
    if (kind == QStringLiteral("string")) {
        // Without this check, textForm would turn a null into the word "null" as an id.
        if (value.isUndefined() || value.isNull()) return {};
        return QVariant(textForm(value));
    }
    return {};
}

EntityUiState SharedPrefsUiStateRepo::get(const QString& entityKey) const {
    const QJsonObject map = loadMap(entityKey);
    EntityUiState state;
    state.selectedId = decodeSelectedId(map.value(kSelectedId));
    if (map.contains(kLastPresetId)) state.lastPresetId = readInteger(textForm(map.value(kLastPresetId)));
    const QJsonValue search = map.value(kSearchText);
    // Empty text is still a value, so a search cleared with setSearchText reads back as present
    // but empty.
    if (!search.isUndefined() && !search.isNull()) state.searchText = textForm(search);
    return state;
}

void SharedPrefsUiStateRepo::setSelectedId(const QString& entityKey, const QVariant& id) {
    QJsonObject map = loadMap(entityKey);
    // An invalid id does not remove the member; it is stored with the kind "null", which decodes
    // to an invalid QVariant.
    map.insert(kSelectedId, encodeSelectedId(id));
    saveMap(entityKey, map);
}

void SharedPrefsUiStateRepo::setLastPresetId(const QString& entityKey, qint64 presetId) {
    QJsonObject map = loadMap(entityKey);
    map.insert(kLastPresetId, QString::number(presetId));
    saveMap(entityKey, map);
}

void SharedPrefsUiStateRepo::setSearchText(const QString& entityKey, const QString& text) {
    QJsonObject map = loadMap(entityKey);
    map.insert(kSearchText, text);
    saveMap(entityKey, map);
}
