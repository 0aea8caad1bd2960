#pragma once

#include "application/templates/template_catalog_item.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPalette>

#include <optional>

class BusyRing;
class QBoxLayout;
class QLabel;
class QPushButton;
class TemplateTagChip;

// One template of the catalog page: name and description, the three
// actions ("Create DB", "Update structure" while a database is open,
// "Delete" while a stored account may delete), the chips (version,
// category, visibility, status, minimum app version) and the changelog.
// Inside 760 or more the actions stand right of the text, else below it.
class TemplateCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 760;

    // What the page's state says about this card.
    struct State {
        bool dbOpen = false;
        bool canDelete = false;
        bool installing = false;
        bool deleting = false;  // this template's delete runs
        bool updating = false;  // this template's structure update runs
    };

    explicit TemplateCard(TemplateCatalogItem item, QWidget* parent = nullptr);

    const TemplateCatalogItem& item() const { return m_item; }
    void setState(const State& state);

    QPushButton* createButton() const { return m_create; }
    QPushButton* updateButton() const { return m_update; }
    QPushButton* deleteButton() const { return m_delete; }
    BusyRing* updateBusy() const { return m_updateBusy; }
    BusyRing* deleteBusy() const { return m_deleteBusy; }
    QLabel* descriptionLabel() const { return m_description; }
    QLabel* changelogLabel() const { return m_changelog; }
    const QList<TemplateTagChip*>& chips() const { return m_chips; }
    bool isWide() const { return m_wide; }

    // The status chip's label and colour: both read the trimmed, lower-cased
    // status and visibility. No colour means the chip's default one.
    static QString templateStatusLabel(const QString& status, const QString& visibility);
    static std::optional<QColor> templateStatusColor(const QString& status, const QString& visibility,
                                                     const QPalette& palette);
    // Whether the card shows a status chip: a private template, or a status
    // other than exactly "published".
    static bool showsStatusChip(const TemplateCatalogItem& item);

signals:
    void installRequested();
    void updateRequested();
    void deleteRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildChips();
    void retranslate();
    void placeActions();

    TemplateCatalogItem m_item;
    State m_state;
    QBoxLayout* m_head = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_changelog = nullptr;
    QWidget* m_chipRow = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_delete = nullptr;
    BusyRing* m_updateBusy = nullptr;
    BusyRing* m_deleteBusy = nullptr;
    QList<TemplateTagChip*> m_chips;
    bool m_wide = false;
};
