#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <optional>

class PreferenceStore;

// What the entity browser last showed of one entity. `selectedId` is an
// invalid QVariant for none; otherwise a qint64, double, bool or QString, of
// the kind that was stored.
struct EntityUiState {
    QVariant selectedId;
    std::optional<qint64> lastPresetId;
    std::optional<QString> searchText;

    bool operator==(const EntityUiState&) const = default;
};

// The entity browser's per-device memory of each database file and entity:
// the selected record, the last chosen preset and the search text, kept as
// one JSON object per entity in the preference store under
// "ui_state_v1::<percent-encoded database path>::<entity key>".
//
// Reading is lenient: an entry that is not a JSON object, or a member of the
// wrong kind, reads as absent. Each setter rewrites the whole entry, keeping
// the other members. Failures of the store itself reach the caller. Borrows
// the store.
class SharedPrefsUiStateRepo {
public:
    SharedPrefsUiStateRepo(PreferenceStore& prefs, QString dbKey);

    // The database file's path; it also scopes other per-database choices.
    const QString& dbKey() const { return m_dbKey; }

    EntityUiState get(const QString& entityKey) const;
    void setSelectedId(const QString& entityKey, const QVariant& id);
    void setLastPresetId(const QString& entityKey, qint64 presetId);
    void setSearchText(const QString& entityKey, const QString& text);

    QString key(const QString& entityKey) const;
    QJsonObject loadMap(const QString& entityKey) const;
    void saveMap(const QString& entityKey, const QJsonObject& map);
    static QJsonObject encodeSelectedId(const QVariant& id);
    static QVariant decodeSelectedId(const QJsonValue& stored);

private:
    PreferenceStore& m_prefs;
    QString m_dbKey;
};
