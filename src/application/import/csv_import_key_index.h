#pragma once

#include "data/sqlite/sql_value.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Record keys of one import chunk, matched by their text form (a stored 5
// and a key "5" from a cell are the same record), each with a number. Keys
// that are integers, or whose text is an integer's decimal form, are held
// by that integer in a sorted list, so the common integer key is never
// turned into text; keys mostly come in ascending order, so the entry after
// the last one found is tried first.
class CsvImportKeyIndex {
public:
    void clear();
    // Files `key` under `slot`; a key filed again keeps the later slot.
    void insert(const SqlValue& key, qsizetype slot = 0);
    // The slot of `key`, or -1.
    qsizetype find(const SqlValue& key) const;
    bool contains(const SqlValue& key) const { return find(key) >= 0; }

private:
    // The integer whose decimal form is the key's text, if there is one; else
    // `text` receives the text.
    static std::optional<qint64> asNumber(const SqlValue& key, QString& text);

    std::vector<std::pair<qint64, qsizetype>> m_numbers;
    mutable size_t m_next = 0;
    QHash<QString, qsizetype> m_texts;
};
