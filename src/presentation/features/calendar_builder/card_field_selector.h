#pragma once

#include "application/calendar/record_display_resolver.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QPushButton;

// One field list of an event card: its label with an information icon that
// explains it, and one chip per offered field path. A chip is off, on, or on
// with its field's label (the label list is shared by the card's pickers);
// a tap moves it on: off -> on (and out of the label list) -> on with label
// -> off. Paths of the lists that are not offered are kept, unseen.
class CardFieldSelector : public QWidget {
    Q_OBJECT
public:
    CardFieldSelector(const QString& label, const QString& tooltip, QList<RecordDisplayFieldOption> options,
                      QWidget* parent = nullptr);

    // The chip states follow these lists; no signal.
    void setLists(const QStringList& selected, const QStringList& labelled);
    const QStringList& selected() const { return m_selected; }
    const QStringList& labelled() const { return m_labelled; }
    // The chip of an option; null when the path is not offered.
    QPushButton* chip(const QString& path) const;
    // "off", "on" or "labelled" for a path.
    QString chipState(const QString& path) const;

signals:
    void changed(const QStringList& selected, const QStringList& labelled);

protected:
    void changeEvent(QEvent* event) override;

private:
    void tap(const QString& path);
    void restyle();

    QList<RecordDisplayFieldOption> m_options;
    QList<QPushButton*> m_chips;
    QStringList m_selected;
    QStringList m_labelled;
};
