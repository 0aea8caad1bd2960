/*
 * Links two line edits so that the key is made from the title until the user types one.
 */
#include "presentation/features/builder/key_proposal.h"

#include <QLineEdit>

// A key box that already holds text starts out not following, so an existing key is not
// overwritten.
KeyProposal::KeyProposal(QLineEdit* title, QLineEdit* key, std::function<QString(const QString&)> makeKey)
    : QObject(key), m_following(key->text().trimmed().isEmpty()) {
    // textEdited comes from the user's typing only, not from setText.
    connect(key, &QLineEdit::textEdited, this, [this](const QString& text) { m_following = text.trimmed().isEmpty(); });
    connect(title, &QLineEdit::textChanged, this, [this, key, makeKey = std::move(makeKey)](const QString& text) {
        if (m_following) key->setText(makeKey(text));
    });
}
