#pragma once

#include "presentation/features/templates/template_catalog_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class BusyRing;
class QAction;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TemplateCard;

// The template catalogue, the page of /templates: a search field, a category
// filter and Refresh over the list of the catalog's templates, each a card
// with "Create DB", "Update structure" (while a database is open) and
// "Delete" (while a stored account may delete). Reachable with no database
// open. The state and the flows are the controller's; the page shows them
// and asks the questions (version, name, delete confirmation).
class TemplateCatalogPage : public QWidget {
    Q_OBJECT
public:
    // Shows the structure update dialog over `parent` for the request and
    // completes with the database it updated, or none when it applied
    // nothing. The app plugs the dialog in where it builds the page.
    using UpdateDialog = std::function<QCoro::Task<std::optional<DbEntry>>(QWidget* parent, TemplateUpdateRequest)>;

    struct Options {
        TemplateCatalogController::Environment environment;
        UpdateDialog updateDialog;
    };

    // A window narrower than this puts the tool row's controls one below
    // the other.
    static constexpr int kToolRowWideFrom = 700;
    static constexpr int kCategoryWidth = 180;

    explicit TemplateCatalogPage(Options options, QWidget* parent = nullptr);
    ~TemplateCatalogPage() override;

    TemplateCatalogController& controller() const { return *m_controller; }
    // Plugs in the structure update dialog; without one, "Update structure"
    // ends with an error.
    void setUpdateDialog(UpdateDialog dialog);

    QLineEdit* searchField() const { return m_search; }
    QAction* clearSearchAction() const { return m_clearSearch; }
    QComboBox* categoryBox() const { return m_category; }
    QPushButton* refreshButton() const { return m_refresh; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* emptyLabel() const { return m_empty; }
    BusyRing* progress() const { return m_progress; }
    const QList<TemplateCard*>& cards() const { return m_cards; }
    // The card of a template uid, or null.
    TemplateCard* cardOf(const QString& templateUid) const;
    bool isToolRowWide() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void render();
    void renderCategories();
    void renderCards();
    void placeToolRow();
    void startLoad();
    void chooseCategory(int index);

    Options m_options;
    TemplateCatalogController* m_controller = nullptr;
    QBoxLayout* m_toolRow = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_clearSearch = nullptr;
    QComboBox* m_category = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_error = nullptr;
    QStackedWidget* m_body = nullptr;
    BusyRing* m_progress = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_cardColumn = nullptr;
    QList<TemplateCard*> m_cards;
    bool m_sessionWatched = false;
};
