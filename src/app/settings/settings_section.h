#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;
class QAbstractButton;
class QVBoxLayout;

// One section of the settings dialog: a header row with a leading icon, a
// title and a subtitle that expands and collapses the section's controls
// below it (slightly indented). Starts collapsed.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const QIcon& icon, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;

    bool isExpanded() const;
    void setExpanded(bool expanded);

    // The header row a click expands or collapses.
    QAbstractButton* header() const { return m_header; }
    // Where the section's controls go.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    // Denser spacing for the compact dialog.
    void setDense(bool dense);
    // Puts a small widget at the header's right end, before the arrow.
    void addHeaderWidget(QWidget* widget);

private:
    QAbstractButton* m_header;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_arrow;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
};

// A tappable row inside a section: an optional leading icon, a title, an
// optional subtitle and a trailing slot (a progress indicator).
class SettingsActionRow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsActionRow(const QIcon& icon, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    // Shows the small busy indicator at the row's end.
    void setBusy(bool busy);
    bool isBusy() const;
    QAbstractButton* button() const { return m_button; }

signals:
    void triggered();

private:
    QAbstractButton* m_button;
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_busy;
};

// The small busy indicator of a row.
QWidget* makeSettingsBusyIndicator(QWidget* parent);
