/*
 * Keeps slots under record keys in two stores, the sorted m_numbers and the hash m_texts. Both
 * insert and find send the key through asNumber, so a key is looked up in the store it was filed
 * in. The cursor m_next is moved by find and survives inserts; since its entry is compared with
 * the key before use, a stale position costs a search but gives no wrong slot.
 */
#include "application/import/csv_import_key_index.h"

#include <algorithm>

void CsvImportKeyIndex::clear() {
    m_numbers.clear();
    m_next = 0;
    m_texts.clear();
}

std::optional<qint64> CsvImportKeyIndex::asNumber(const SqlValue& key, QString& text) {
    if (const auto number = key.asInteger()) return number;
    text = key.toText();
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // "+5", "05" or " 5" read as 5 but are other texts than 5's.
    if (ok && QString::number(number) == text) return number;
    return std::nullopt;
}

void CsvImportKeyIndex::insert(const SqlValue& key, qsizetype slot) {
    QString text;
    if (const auto number = asNumber(key, text)) {
        // Ascending keys are appended without a search. A repeat of the last key fails this test
        // and reaches the lower_bound branch, which overwrites its slot.
        if (m_numbers.empty() || m_numbers.back().first < *number) {
            m_numbers.emplace_back(*number, slot);
            return;
        }
        const auto at = std::lower_bound(m_numbers.begin(), m_numbers.end(), *number,
                                         [](const auto& entry, qint64 n) { return entry.first < n; });
        if (at != m_numbers.end() && at->first == *number)
            at->second = slot;
        else
            m_numbers.insert(at, {*number, slot});
    } else {
        // QHash::insert replaces the value of an equal key, so the later slot wins here too.
        m_texts.insert(text, slot);
    }
}

qsizetype CsvImportKeyIndex::find(const SqlValue& key) const {
    QString text;
    if (const auto number = asNumber(key, text)) {
        // With 3, 5 and 9 filed, finding 5 by search leaves m_next at 2, and a following find of 9
        // is answered here. A miss leaves the cursor where it was.
        if (m_next < m_numbers.size() && m_numbers[m_next].first == *number) return m_numbers[m_next++].second;
        const auto at = std::lower_bound(m_numbers.begin(), m_numbers.end(), *number,
                                         [](const auto& entry, qint64 n) { return entry.first < n; });
        if (at == m_numbers.end() || at->first != *number) return -1;
        m_next = static_cast<size_t>(at - m_numbers.begin()) + 1;
        return at->second;
    }
    return m_texts.value(text, -1);
}
