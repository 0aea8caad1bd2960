#pragma once

#include <QObject>

#include <functional>

class QLineEdit;

// Fills a key box with a key made from a title box while the user has not
// typed a key: every change of the title proposes the key anew. Once the
// user types into the key box the proposal stops; clearing the key box
// resumes it with the next change of the title. Lives as long as the key
// box.
class KeyProposal : public QObject {
    Q_OBJECT
public:
    KeyProposal(QLineEdit* title, QLineEdit* key, std::function<QString(const QString&)> makeKey);

    bool isFollowing() const { return m_following; }

private:
    bool m_following;
};
