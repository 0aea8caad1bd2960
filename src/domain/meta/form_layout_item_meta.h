#pragma once

#include <QString>

#include <optional>

// Stored in meta_form_layout_item.kind as "divider" and "tab".
enum class FormLayoutItemKind { Divider, Tab };

QString storedName(FormLayoutItemKind kind);
// Read after trimming and lower-casing; none for any other kind (such a row
// is not loaded).
std::optional<FormLayoutItemKind> formLayoutItemKindFromString(const QString& text);
// "FormLayoutItemKind.tab": for messages and logs, never stored.
QString toString(FormLayoutItemKind kind);

// One tab or divider of the record form.
struct FormLayoutItemMeta {
    FormLayoutItemKind kind = FormLayoutItemKind::Divider;
    QString label;
    qint64 sortOrder = 0;
    bool isHidden = false;

    bool operator==(const FormLayoutItemMeta&) const = default;
};
